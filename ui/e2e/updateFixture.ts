// What the update tests serve: a test certificate authority and a server
// certificate for 127.0.0.1, minisign keys, an install tree of the test build
// at 2.0.2 and a package of the same build stamped 2.0.3, signed by the
// build's key or by another one, and an HTTPS server on 127.0.0.1 for them.
// Beside them, hostile and broken offers: a feed calling an old signed
// release 9.9.9, releases whose program is random bytes or ends with status
// 3, and a download that stops after its first piece.
import { execFileSync } from 'node:child_process'
import { randomBytes } from 'node:crypto'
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

export type Site = 'build' | 'other' | 'rollback' | 'random-program' | 'exit3-program' | 'held'

export interface UpdateFixture {
  root: string
  program: string
  // Base64 of the public-key file: the key the test build is given.
  pubkey: string
  caFile: string
  feedUrl: string
  // Lays out a fresh install tree at 2.0.2; answers the program's path.
  installTree(name: string): string
  // Serves the package signed with the build's key or with another key, or one of the hostile or broken offers.
  serve(site: Site): void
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

// A copy of the test build's tree (the program, resources/ and web-extensions/); debug information is dropped to keep the package small.
function buildTree(root: string, name: string, version: string): string {
  const tree = join(root, name)
  mkdirSync(tree, { recursive: true })
  const stamp = join(root, `version-${version}`)
  writeFileSync(stamp, Buffer.concat([Buffer.from(version), Buffer.alloc(32 - version.length)]))
  run('objcopy', ['--strip-debug', `--update-section=.quillory_version=${stamp}`, appBinary(), join(tree, basename(appBinary()))])
  for (const folder of ['resources', 'web-extensions'])
    cpSync(join(dirname(appBinary()), folder), join(tree, folder), { recursive: true })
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
  let held = false
  let holding: Promise<void> | null = null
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
    // A held package stops halfway: until released, or for good on the held site.
    const hold = file.endsWith('.tar.gz') ? (held ? new Promise<void>(() => {}) : holding) : null
    if (!hold) return void response.end(body)
    const half = Math.floor(body.length / 2)
    response.write(body.subarray(0, half))
    void hold.then(() => response.end(body.subarray(half)))
  })
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done))
  const port = (server.address() as { port: number }).port
  const packageBase = `https://127.0.0.1:${port}/dl`
  const publish = (tree: string, signer: string, name: string) =>
    run(makeUpdate, ['--program', program, '--notes', writeNotes(root), tree, join(root, `${signer}.sec`), packageBase,
      join(root, `site-${name}`)])
  for (const signer of ['build', 'other']) publish(newer, signer, signer)
  publish(newer, 'build', 'held')
  // An old release, validly signed as "quillory 2.0.1 linux-x86_64", offered by a hostile feed as 9.9.9.
  publish(buildTree(root, 'older', '2.0.1'), 'build', 'rollback')
  const feed = join(root, 'site-rollback', 'latest.json')
  writeFileSync(feed, JSON.stringify({ ...JSON.parse(readFileSync(feed, 'utf8')), version: '9.9.9' }))
  // A release whose program ends with status 3, even for its self-check.
  const exit3 = buildTree(root, 'exit3', '2.0.3')
  cpSync(join(dirname(appBinary()), 'quillory_fake_exit3'), join(exit3, program))
  publish(exit3, 'build', 'exit3-program')
  // A release whose program is random bytes: signed by hand, as the script reads the program's version.
  const random = buildTree(root, 'random', '2.0.3')
  writeFileSync(join(random, program), randomBytes(300_000), { mode: 0o755 })
  signByHand(root, random, '2.0.3', packageBase, join(root, 'site-random-program'))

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
    serve(name) {
      site = join(root, `site-${name}`)
      held = name === 'held'
    },
    holdPackage() {
      let release!: () => void
      holding = new Promise((go) => (release = go))
      return () => {
        holding = null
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

// What make-update.sh does, for a tree it would refuse: the package, its signature naming the version, the feed.
function signByHand(root: string, tree: string, version: string, base: string, out: string): void {
  mkdirSync(out, { recursive: true })
  const name = `quillory-${version}-linux-x86_64.tar.gz`
  run('tar', ['--sort=name', '--owner=0', '--group=0', '--numeric-owner', '--mtime=@0', '-C', tree, '-czf', join(out, name), '.'])
  run('minisign', ['-S', '-s', join(root, 'build.sec'), '-m', join(out, name), '-x', join(out, `${name}.minisig`),
    '-t', `quillory ${version} linux-x86_64`])
  const signature = readFileSync(join(out, `${name}.minisig`)).toString('base64')
  writeFileSync(join(out, 'latest.json'), JSON.stringify({
    version, notes: '', date: '2026-12-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url: `${base}/${name}`, signature } },
  }))
}

function writeNotes(root: string): string {
  const path = join(root, 'notes.txt')
  writeFileSync(path, 'Faster statements.\n<b>Not bold</b> & kept as text.')
  return path
}
