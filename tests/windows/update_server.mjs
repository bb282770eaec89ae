// The update path's download server for the wine test: https on loopback, serving the
// files of one folder by name, and printing its port once it listens. wine's Schannel
// accepts any certificate, so the certificate here only lets the https exchange happen.
import { createServer } from 'node:https';
import { readFileSync } from 'node:fs';
import { join, basename } from 'node:path';

const [folder, key, cert] = process.argv.slice(2);
const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
  try {
    const body = readFileSync(join(folder, basename(decodeURIComponent(req.url))));
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length });
    res.end(body);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
