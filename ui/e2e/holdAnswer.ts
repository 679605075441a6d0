// Holds back, in the window, the host's answer to one request until the test
// releases it, so that the test can act in the page while that request is in
// flight: the window's bridge calls go through its fetch.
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
     const real = window.__realFetch ?? window.fetch;
     window.__realFetch = real;
     window.__release = undefined;
     let picked = false;
     window.fetch = async (url, init) => {
       const answer = await real(url, init);
       const body = init && init.body ? new TextDecoder().decode(init.body) : '';
       if (!picked && String(url).includes(encodeURIComponent(command)) && body.includes(bodyPart)) {
         picked = true;
         await new Promise((resolve) => (window.__release = resolve));
       }
       return answer;
     };`,
    command,
    bodyPart,
  )
  return {
    holding: () => driver.executeScript<boolean>('return window.__release !== undefined'),
    async release() {
      await driver.executeScript('window.__release?.(); window.fetch = window.__realFetch')
    },
  }
}
