// Helper installation benchmark: resources/helper-bootstrap.mjs installing a signed
// package of 64 MiB (48 MiB of incompressible files, 16 MiB of text in 400 files) from a
// local https server, against the same steps done by the standard tools: curl fetching the
// package and its signature, minisign verifying it, tar unpacking it. Each round runs both,
// in alternating order, into fresh folders; /usr/bin/time reports elapsed time and the
// peak resident memory of each. The installer also installs a second package with twice
// the random files, so that the growth of its peak per byte of package can be told from
// its constant working set. Prints medians and ratios; asserts nothing, but stops when an
// installed file differs from the one packed.
//   node bench/helper_install.mjs [rounds]      (default 5; ZEL_BENCH_RANDOM_MIB=N for N MiB
//                                                of random files instead of 48)
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { envNumber, median, roundsArgument } from './lib.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const rounds = roundsArgument('bench/helper_install.sh [rounds]', 5);
// Megabytes of incompressible files in the package (2 MiB each); ZEL_BENCH_RANDOM_MIB changes it.
const randomMiB = envNumber('ZEL_BENCH_RANDOM_MIB', 48);
const MiB = 1024 * 1024;
const work = mkdtempSync(join(tmpdir(), 'zel-bench-install-'));

function sh(cmd, args, opts = {}) {
  return execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
}

// A certificate authority and a certificate for localhost, for this run only.
function makeCertificates() {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  sh('openssl', ['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '1', '-subj', '/CN=bench CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign'], { cwd: work });
  sh('openssl', ['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost'], { cwd: work });
  writeFileSync(join(work, 'ext'), 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n');
  sh('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '1', '-extfile', 'ext'], { cwd: work });
}

// The package: the reference helper plus bulk, signed with the development key. Returns
// the package, its signature and the SHA-256 of each random file, to check what the
// installer unpacked.
function makePackage(randomMiB, name) {
  const tree = join(work, 'tree');
  const digests = {};
  mkdirSync(join(tree, 'helper', 'data'), { recursive: true });
  writeFileSync(join(tree, 'helper', 'index.mjs'), readFileSync(join(root, 'tests/fixtures/helper/index.mjs')));
  for (let i = 0; i < randomMiB / 2; i++) {
    const blob = randomBytes(2 * MiB);
    digests[`blob-${i}.bin`] = createHash('sha256').update(blob).digest('hex');
    writeFileSync(join(tree, 'helper', 'data', `blob-${i}.bin`), blob);
  }
  const line = 'const value = "ZEL Helper"; // một dòng chữ để nén\n';
  for (let i = 0; i < 400; i++) writeFileSync(join(tree, 'helper', 'data', `text-${i}.js`), line.repeat(Math.ceil(40960 / line.length)));
  const pkg = join(work, name);
  sh('tar', ['-czf', pkg, '--owner=0', '--group=0', '--numeric-owner', '-C', tree, 'helper']);
  sh('minisign', ['-S', '-s', join(root, 'tests/fixtures/helper-package/keys/dev.key'), '-m', pkg, '-t', 'zel-helper 1.0.0 linux']);
  rmSync(tree, { recursive: true });
  return { body: readFileSync(pkg), signature: readFileSync(`${pkg}.minisig`), digests };
}

function serve(files) {
  const server = https.createServer(
    { key: readFileSync(join(work, 'server.key')), cert: readFileSync(join(work, 'server.pem')) },
    (req, res) => {
      const body = files[req.url];
      if (!body) return res.writeHead(404).end();
      res.writeHead(200, { 'content-length': body.length, 'content-type': 'application/octet-stream' }).end(body);
    },
  );
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// Elapsed seconds and peak resident memory (KiB) of a command, from /usr/bin/time. Run
// without blocking: the server answering it lives in this process.
async function timed(args, env = process.env) {
  const report = join(work, 'time.txt');
  await promisify(execFile)('/usr/bin/time', ['-f', '%e %M', '-o', report, ...args], { env, maxBuffer: 16 * MiB });
  const [seconds, kib] = readFileSync(report, 'utf8').trim().split(/\s+/).map(Number);
  return { seconds, kib };
}

makeCertificates();
const packages = { base: makePackage(randomMiB, 'base.tgz'), double: makePackage(2 * randomMiB, 'double.tgz') };
const { body } = packages.base;
const server = await serve({
  '/helper/zel-helper-latest.tgz': body,
  '/helper/zel-helper-latest.tgz.minisig': packages.base.signature,
  '/double/zel-helper-latest.tgz': packages.double.body,
  '/double/zel-helper-latest.tgz.minisig': packages.double.signature,
});
const url = `https://localhost:${server.address().port}/helper/zel-helper-latest.tgz`;
const doubleUrl = `https://localhost:${server.address().port}/double/zel-helper-latest.tgz`;
const ca = join(work, 'ca.pem');
const pub = join(root, 'tests/fixtures/helper-package/keys/dev.pub');

// The installer reads its key beside itself; a copy of the resources folder gives it one.
const resources = join(work, 'app', 'resources');
mkdirSync(resources, { recursive: true });
writeFileSync(join(resources, 'helper-bootstrap.mjs'), readFileSync(join(root, 'resources/helper-bootstrap.mjs')));
writeFileSync(join(resources, 'helper-package.pub'), readFileSync(pub));

const installer = (home, from = url) =>
  timed([process.execPath, join(resources, 'helper-bootstrap.mjs'), home, from], { ...process.env, NODE_EXTRA_CA_CERTS: ca });

// Every random file the installer unpacked must be the one packed, byte for byte.
function checkInstalled(home, digests) {
  for (const [name, digest] of Object.entries(digests)) {
    const got = createHash('sha256').update(readFileSync(join(home, 'helper/data', name))).digest('hex');
    if (got !== digest) throw new Error(`installer left ${name} different from the packed file`);
  }
}
const floor = (home) =>
  timed(['bash', '-c',
    'set -e; mkdir -p "$1"; curl -sSf --cacert "$2" -o "$1/p.tgz" "$3"; curl -sSf --cacert "$2" -o "$1/p.tgz.minisig" "$3.minisig";' +
    ' minisign -Vq -p "$4" -m "$1/p.tgz"; mkdir "$1/out"; tar -xzf "$1/p.tgz" -C "$1/out"',
    'floor', home, ca, url, pub]);
const nodeAlone = () => timed([process.execPath, '-e', '0']);

const results = { installer: [], floor: [], node: [], double: [] };
for (let round = 0; round <= rounds; round++) {
  const order = round % 2 ? ['floor', 'installer'] : ['installer', 'floor'];
  for (const which of order) {
    const home = join(work, `${which}-${round}`);
    const r = await (which === 'installer' ? installer(home) : floor(home));
    if (which === 'installer') checkInstalled(home, packages.base.digests);
    rmSync(home, { recursive: true, force: true });
    if (round > 0) results[which].push(r);  // round 0 warms the caches
  }
  const home = join(work, `double-${round}`);
  const r = await installer(home, doubleUrl);
  checkInstalled(home, packages.double.digests);
  rmSync(home, { recursive: true, force: true });
  if (round > 0) results.double.push(r);
  if (round > 0) results.node.push(await nodeAlone());
}
server.close();
rmSync(work, { recursive: true, force: true });

const t = (which) => median(results[which].map((r) => r.seconds));
const m = (which) => median(results[which].map((r) => r.kib)) / 1024;
const packageMiB = body.length / MiB;
console.log(`package: ${packageMiB.toFixed(1)} MiB compressed, ${randomMiB + 16} MiB unpacked; ${rounds} rounds (medians)`);
console.log(`time:   installer ${t('installer').toFixed(2)} s, floor (curl + minisign + tar) ${t('floor').toFixed(2)} s -> ${(t('installer') / t('floor')).toFixed(2)}x`);
const doubleMiB = packages.double.body.length / MiB;
console.log(`memory: installer peak ${m('installer').toFixed(0)} MiB, Node.js alone ${m('node').toFixed(0)} MiB, floor peak ${m('floor').toFixed(0)} MiB`);
console.log(`        installer above Node.js alone: ${(m('installer') - m('node')).toFixed(1)} MiB (a working set, not a share of the package)`);
// The peak's growth per MiB of package: about 1 would mean the package is held whole;
// near 0 means the installer streams it.
const slope = (m('double') - m('installer')) / (doubleMiB - packageMiB);
console.log(`        with a ${doubleMiB.toFixed(1)} MiB package the installer peaks at ${m('double').toFixed(0)} MiB:` +
  ` ${slope.toFixed(3)}x of each added MiB of package stays in memory`);
