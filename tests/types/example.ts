// A small page script written against docs/zel-connect.d.ts. It must compile under
// `tsc --noEmit --strict`; it is never run.

const shell = window.__APP_SHELL__;

/** Splits a helper_http answer: a 4-byte big-endian length N, N bytes of JSON, the body. */
function decodeHelperAnswer(answer: Uint8Array): { meta: ZelConnect.HelperHttpMeta; body: Uint8Array } {
  const length = new DataView(answer.buffer, answer.byteOffset, answer.byteLength).getUint32(0);
  const meta: ZelConnect.HelperHttpMeta = JSON.parse(new TextDecoder().decode(answer.subarray(4, 4 + length)));
  return { meta, body: answer.subarray(4 + length) };
}

async function main(): Promise<void> {
  const marker = window.__ZEL_APP__;
  if (marker?.desktop) console.log(`ZEL Connect ${marker.version} on ${marker.platform}`);

  const start: string = await shell.invoke('start_url');
  await shell.invoke('app_log', { msg: `opening ${start}` });
  await shell.invoke('haptic', { kind: 'light' });
  const push: 'unsupported' = await shell.invoke('push_state');
  const bio: ZelConnect.BioStatus = await shell.invoke('bio_status', {});
  if (bio.available) await shell.invoke('bio_auth', { reason: 'Đăng nhập' });
  await shell.invoke('dl_save', { token: 't', meta: { email: 'a@b.c', id: 1, name: null } });
  const who = await shell.invoke('dl_info');
  if (who !== null) console.log(who.email, who.id, who.name);
  const token: string = await shell.invoke('dl_take', { reason: 'Đăng nhập' });
  await shell.invoke('dl_clear');

  const status = await shell.invoke('helper_status');
  const port = status.running ? status.running.port : 4488;
  if (!status.running && status.installed) await shell.invoke('helper_keep', { on: true });
  const key: string | null = await shell.invoke('helper_key');
  if (!status.installed) await shell.invoke('helper_install');
  if (status.legacy) await shell.invoke('helper_migrate');

  const answer = await shell.invoke('helper_http', new TextEncoder().encode('{"ping":1}'), {
    headers: {
      'x-zelh-url': `http://127.0.0.1:${port}/health`,
      'x-zelh-method': 'POST',
      'x-zelh-headers': JSON.stringify({ 'content-type': 'application/json' }),
    },
  });
  const { meta, body } = decodeHelperAnswer(answer);
  console.log(meta.status, meta.headers['content-type'], new TextDecoder().decode(body), push, token, key);
  const form = new FormData();
  form.append('file', new Blob(['x']), 'x.txt');
  await shell.invoke('helper_http', form, { headers: { 'x-zelh-url': `http://127.0.0.1:${port}/upload` } });

  try {
    await shell.invoke('push_register');
  } catch (failure) {
    const text: ZelConnect.Failure = String(failure);
    console.log(text);
  }

  const stop = await shell.event.listen('helper-progress', (message) => {
    const line: string = message.payload;
    console.log(message.event, line);
  });
  const stopMine = await shell.event.listen('my-event', ({ payload }) => console.log(payload));
  await shell.event.emit('my-event', { any: ['json', 1, true, null] });
  await shell.event.emitTo('main', 'my-event', 42);
  await shell.event.emit('my-event');
  await stop();
  await stopMine();

  const names: string[] = await Promise.all([
    shell.app.getName(), shell.app.getVersion(), shell.app.getIdentifier(), shell.app.getShellVersion(),
  ]);
  const kind: string | null = await shell.app.getPackageKind();
  const locale: string | null = await shell.os.locale();
  const os: string[] = await Promise.all([
    shell.os.arch(), shell.os.exeExtension(), shell.os.family(), shell.os.type(), shell.os.platform(), shell.os.version(),
  ]);
  console.log(names, kind, locale, os);

  await shell.opener.openUrl('https://zel.test/');
  const path = await shell.dialog.save({
    title: 'Lưu báo cáo',
    defaultPath: 'bao-cao.pdf',
    filters: [{ name: 'PDF', extensions: ['pdf'] }, { name: 'Mọi tệp', extensions: ['*'] }],
  });
  if (path !== null) {
    await shell.fs.writeFile(path, new Uint8Array([37, 80, 68, 70]));
    await shell.fs.writeTextFile(path, 'xin chào');
    await shell.opener.revealItem(path);
  }

  const size: ZelConnect.InnerSize = await shell.window.innerSize();
  const scale: number = await shell.window.scaleFactor();
  const flags: boolean[] = await Promise.all([
    shell.window.isVisible(), shell.window.isFocused(), shell.window.isMaximized(), shell.window.isMinimized(),
  ]);
  const title: string = await shell.window.title();
  await shell.window.toggleMaximize();
  console.log(size.width / scale, size.height / scale, flags, title);

  if (!(await shell.autostart.isEnabled())) await shell.autostart.enable();
  await shell.autostart.disable();
}

main().catch((failure: unknown) => console.error(failure));
