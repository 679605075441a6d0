// What the update tests serve: a test certificate authority and a server
// certificate for 127.0.0.1, minisign keys, an install tree of the test build
// at 2.0.2 and a package of the same build stamped 2.0.3, signed by the
// build's key or by another one, and an HTTPS server on 127.0.0.1 for them.
import { execFileSync } from 'node:child_process'
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createServer, type Server } from 'node:https'
import { tmpdir } from 'node:os'
import { basename, dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { appBinary } from './harness'

const here = dirname(fileURLToPath(import.meta.url))
const makeUpdate = resolve(here, '../../scripts/make-update.sh')

const run = (command: string, args: string[], cwd?: string) =>
  execFileSync(command, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'] }).toString()

export interface UpdateFixture {
  root: string
  program: string
  // Base64 of the public-key file: the key the test build is given.
  pubkey: string
  caFile: string
  feedUrl: string
  // Lays out a fresh install tree at 2.0.2; answers the program's path.
  installTree(name: string): string
  // Serves the package signed with the build's key, or with another key.
  serve(signedBy: 'build' | 'other'): void
  // Stops the next packages halfway until the returned function is called, so
  // their download's progress can be seen however fast the machine.
  holdPackage(): () => void
  close(): Promise<void>
}

// The version a program carries in its own section.
export function programVersion(path: string): string {
  const out = join(mkdtempSync(join(tmpdir(), 'quillory-version-')), 'version')
  run('objcopy', ['-O', 'binary', '--only-section=.quillory_version', path, out])
  const version = readFileSync(out).toString().replace(/\0+$/, '')
  rmSync(dirname(out), { recursive: true, force: true })
  return version
}

function certificates(root: string): { ca: string; cert: string; key: string } {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes']
  run('openssl', ['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Quillory test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], root)
  run('openssl', ['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1'], root)
  writeFileSync(join(root, 'server.ext'), 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n')
  run('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext'], root)
  return { ca: join(root, 'ca.pem'), cert: join(root, 'server.pem'), key: join(root, 'server.key') }
}

// A copy of the test build's tree; debug information is dropped to keep the package small.
function buildTree(root: string, name: string, version: string): string {
  const tree = join(root, name)
  mkdirSync(tree, { recursive: true })
  const stamp = join(root, `version-${version}`)
  writeFileSync(stamp, Buffer.concat([Buffer.from(version), Buffer.alloc(32 - version.length)]))
  run('objcopy', ['--strip-debug', `--update-section=.quillory_version=${stamp}`, appBinary(), join(tree, basename(appBinary()))])
  cpSync(join(dirname(appBinary()), 'resources'), join(tree, 'resources'), { recursive: true })
  return tree
}

export async function makeUpdateFixture(): Promise<UpdateFixture> {
  const root = mkdtempSync(join(tmpdir(), 'quillory-update-'))
  const program = basename(appBinary())
  const tls = certificates(root)
  for (const name of ['build', 'other'])
    run('minisign', ['-G', '-W', '-p', join(root, `${name}.pub`), '-s', join(root, `${name}.sec`)])
  const base = buildTree(root, 'base', '2.0.2')
  const newer = buildTree(root, 'newer', '2.0.3')

  let site = ''
  let held: Promise<void> | null = null
  const server: Server = createServer({ cert: readFileSync(tls.cert), key: readFileSync(tls.key) }, (request, response) => {
    const path = (request.url ?? '/').split('?')[0]
    const file = path === '/quillory/updates/latest.json' ? 'latest.json' : path.startsWith('/dl/') ? basename(path) : ''
    let body: Buffer
    try {
      body = readFileSync(join(site, file || 'missing'))
    } catch {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, { 'Content-Length': body.length })
    const hold = file.endsWith('.tar.gz') ? held : null
    if (!hold) return void response.end(body)
    const half = Math.floor(body.length / 2)
    response.write(body.subarray(0, half))
    void hold.then(() => response.end(body.subarray(half)))
  })
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done))
  const port = (server.address() as { port: number }).port
  for (const signer of ['build', 'other'])
    run(makeUpdate, ['--program', program, '--notes', writeNotes(root), newer, join(root, `${signer}.sec`),
      `https://127.0.0.1:${port}/dl`, join(root, `site-${signer}`)])

  return {
    root,
    program,
    pubkey: readFileSync(join(root, 'build.pub')).toString('base64'),
    caFile: tls.ca,
    feedUrl: `https://127.0.0.1:${port}/quillory/updates/latest.json`,
    installTree(name) {
      const tree = join(root, name, 'lib', 'quillory')
      mkdirSync(dirname(tree), { recursive: true })
      cpSync(base, tree, { recursive: true })
      return join(tree, program)
    },
    serve(signedBy) {
      site = join(root, `site-${signedBy}`)
    },
    holdPackage() {
      let release!: () => void
      held = new Promise((go) => (release = go))
      return () => {
        held = null
        release()
      }
    },
    async close() {
      const closed = new Promise<void>((done) => server.close(() => done()))
      server.closeAllConnections()
      await closed
      rmSync(root, { recursive: true, force: true })
    },
  }
}

function writeNotes(root: string): string {
  const path = join(root, 'notes.txt')
  writeFileSync(path, 'Faster statements.\n<b>Not bold</b> & kept as text.')
  return path
}
