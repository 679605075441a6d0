// Page-side source of hostFetch(command, init): a call to the window's host
// through the same binding the interface uses, answered as a fetch Response,
// for test and benchmark scripts run in the page.
export const HOST_FETCH = `
  const hostFetch = (command, init = {}) => new Promise((resolve, reject) => {
    const body = init.body === undefined ? new Uint8Array() : typeof init.body === 'string' ? new TextEncoder().encode(init.body) : init.body;
    window.__quilloryHost.call(command, init.headers ?? {}, body, (status, type, answer) => {
      if (status === 0) reject(new Error(new TextDecoder().decode(answer)));
      else resolve(new Response(answer, { status, headers: { 'Content-Type': type, 'Content-Length': String(answer.length) } }));
    });
  });
`
