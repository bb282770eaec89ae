// Calls that the declarations must refuse. Each line marked `wrong:` must be reported by
// `tsc --noEmit --strict`, and nothing else; were the bridge typed as `any`, none would be.

async function mistakes(shell: ZelConnect.Shell): Promise<void> {
  await shell.invoke('app_log', { msg: 42 }); // wrong: msg is a string
  await shell.invoke('helper_keep', { on: 'true' }); // wrong: on is a boolean, not a word
  await shell.invoke('haptic'); // wrong: kind is required
  await shell.invoke('dl_save', { token: 't' }); // wrong: meta must be present
  await shell.invoke('Haptic', { kind: 'x' }); // wrong: command names are exact
  await shell.invoke('start_url', { url: 'x' }); // wrong: start_url takes no argument
  await shell.invoke('helper_http', { url: 'x' }, { headers: { 'x-zelh-url': 'http://127.0.0.1:4488/' } }); // wrong: bytes
  await shell.invoke('helper_http', new Uint8Array(0), { headers: {} }); // wrong: x-zelh-url is required
  const url: number = await shell.invoke('start_url'); // wrong: start_url answers a string
  const size = await shell.window.innerSize();
  console.log(size.w, url); // wrong: innerSize has width and height
  await shell.dialog.save({ filters: [{ name: 'PDF', extensions: 'pdf' }] }); // wrong: extensions is a list
  await shell.event.listen('helper-progress', (message) => message.payload.toFixed()); // wrong: the payload is text
  await shell.fs.writeFile('/tmp/x', 'text'); // wrong: writeFile takes bytes; writeTextFile takes text
  await shell.os.locale().then((tag) => tag.length); // wrong: the locale may be null
  window.__ZEL_APP__.version; // wrong: the marker is absent in frames
}

void mistakes;
