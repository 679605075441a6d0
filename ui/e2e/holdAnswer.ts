// Holds back, in the window, the host's answer to one request until the test
// releases it, so that the test can act in the page while that request is in
// flight: the window's bridge calls go through the extension's binding.
import type { WebDriver } from 'selenium-webdriver'

export interface WindowHold {
  /** True once the request was answered and its answer is being held. */
  holding(): Promise<boolean>
  release(): Promise<void>
}

/** Holds the answer to the next request whose command and body contain the texts given. */
export async function holdWindowAnswer(driver: WebDriver, command: string, bodyPart: string): Promise<WindowHold> {
  await driver.executeScript(
    `const [command, bodyPart] = arguments;
     const host = window.__quilloryHost;
     const real = window.__realCall ?? host.call;
     window.__realCall = real;
     window.__release = undefined;
     let picked = false;
     const held = (name, headers, body, done) => {
       const hold = !picked && name === command && new TextDecoder().decode(body).includes(bodyPart);
       if (hold) picked = true;
       real(name, headers, body, hold ? (...answer) => { window.__release = () => done(...answer); } : done);
     };
     Object.defineProperty(host, 'call', { value: held, configurable: true });`,
    command,
    bodyPart,
  )
  return {
    holding: () => driver.executeScript<boolean>('return window.__release !== undefined'),
    async release() {
      await driver.executeScript(
        "window.__release?.(); Object.defineProperty(window.__quilloryHost, 'call', { value: window.__realCall, configurable: true })",
      )
    },
  }
}
