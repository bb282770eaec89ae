// Bridge benchmark: how long a page waits for a native call, and whether the application's
// own process grows with the number of calls. The application is compared with
// bench_bridge_floor, a bare GTK 4 + WebKitGTK 6.0 program whose page calls an echo handler
// on a custom scheme of its own. Both show the same test page on https://app.zel.test/, and
// the page times the calls itself (tests/fixtures/site/driver.js, action `timed`).
//
// Run through bench/bridge.sh, which provides the private namespaces, the test hosts and
// the test certificate authority.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { cpus } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchApp, makeProfile } from '../tests/e2e/lib/app.mjs';
import { startDisplay } from '../tests/e2e/lib/display.mjs';
import { APP_ORIGIN, startSite } from '../tests/e2e/lib/site.mjs';
import { envNumber, median, percentile, roundsArgument } from './lib.mjs';

const SEQ_TARGET = 1.2;
// A run starts only when others use less than this share of the machine's CPU (or the
// wait has run out), and is made again when they used this much or more while it ran.
const QUIET_SHARE = 0.25;
const DISTURBED_SHARE = 0.2;

const build = resolve(process.env.ZEL_BUILD_DIR ?? 'build');
const rounds = roundsArgument('bench/bridge.sh [rounds]', 7);
const SEQ_CALLS = envNumber('BENCH_SEQ_CALLS', 2000);
const BURST_CALLS = envNumber('BENCH_BURST_CALLS', 1000);
const WARMUP_CALLS = envNumber('BENCH_WARMUP_CALLS', 1000);
const MEMORY_FIRST = envNumber('BENCH_MEMORY_FIRST', 1000);
const MEMORY_CALLS = envNumber('BENCH_MEMORY_CALLS', 100000);
const MEMORY_STEPS = envNumber('BENCH_MEMORY_STEPS', 9);
const SETTLE_MS = envNumber('BENCH_SETTLE_S', 2) * 1000;
const QUIET_WAIT_MS = envNumber('BENCH_QUIET_WAIT_S', 10) * 1000;
const RETRIES = envNumber('BENCH_RETRIES', 2);
const SLICES = envNumber('BENCH_SLICES', 10);
const CALL = { command: 'haptic', args: { kind: 'x' } };

// ---------------------------------------------------------------------------------------
// Figures

const ms = (v, digits = 3) => v.toFixed(digits).padStart(8);
const pct = (share) => `${Math.round(share * 100)}%`.padStart(4);
const mb = (kb) => (kb / 1024).toFixed(1).padStart(7);

// ---------------------------------------------------------------------------------------
// The machine's load. /proc/stat counts every CPU of the machine, while /proc inside the
// benchmark's process namespace lists only the benchmark's own processes (the site, the X
// server, both programs and their web and network processes), so the difference is what
// everyone else used.

function machineTicks() {
  const fields = readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number);
  const idle = fields[3] + fields[4];
  const total = fields.reduce((a, b) => a + b, 0);
  return { total, busy: total - idle };
}

function processTicks(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields; the slice starts at the 3rd.
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0; // the process has ended
  }
}

function ownTicks() {
  let sum = 0;
  for (const entry of readdirSync('/proc')) if (/^\d+$/.test(entry)) sum += processTicks(entry);
  return sum;
}

function loadSample() {
  return { machine: machineTicks(), own: ownTicks() };
}

/** Share of the whole machine's CPU that others used between two samples. */
function othersShare(a, b) {
  const total = b.machine.total - a.machine.total;
  if (total <= 0) return 0;
  const others = b.machine.busy - a.machine.busy - (b.own - a.own);
  return Math.max(0, others / total);
}

/** Waits until others use less than QUIET_SHARE of the CPU; tells whether it got there. */
async function waitQuiet() {
  const end = Date.now() + QUIET_WAIT_MS;
  for (;;) {
    const a = loadSample();
    await sleep(500);
    if (othersShare(a, loadSample()) < QUIET_SHARE) return true;
    if (Date.now() > end) return false;
  }
}

// ---------------------------------------------------------------------------------------
// Memory of one process, from the kernel's roll-up of its mappings (kB). Besides RSS and
// PSS it takes the anonymous memory (heap, stacks): the library pages in RSS and PSS shift
// as the web and network processes touch the same code, while a leak shows in the heap.

function memory(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN);
  return { rss: field('Rss'), pss: field('Pss'), anon: field('Anonymous') };
}

// ---------------------------------------------------------------------------------------
// The programs

const programs = {
  app: { label: 'app', bin: join(build, 'zel-connect') },
  floor: { label: 'floor', bin: join(build, 'bench_bridge_floor') },
};
for (const p of Object.values(programs)) {
  try {
    statSync(p.bin);
  } catch {
    throw new Error(`missing ${p.bin}; build it first: cmake --build build -j2`);
  }
}

let site;
let screen;
const running = new Set();
const profiles = [];

/** Waits for a page report of this program, giving up as soon as the program ends. */
async function reportOf(run, match, since, timeoutMs = 600_000) {
  const gone = new AbortController();
  run.app.exited.then(() => gone.abort(new Error(`${run.label} ended (${run.app.describe()}):\n${run.app.stderr().slice(-3000)}`)));
  return site.waitForReport(match, { since, timeoutMs, signal: gone.signal });
}

/** Starts a program on a fresh profile and brings its window to a test page on the app host. */
async function start(which) {
  const { label, bin } = programs[which];
  const profile = makeProfile();
  profiles.push(profile);
  const since = site.mark();
  const target = `${APP_ORIGIN}bench-${label}`;
  // The application opens its start page and then the site; the floor is given the page.
  const app = await launchApp(profile, { display: screen.display, bin, args: which === 'floor' ? [target] : [] });
  const run = { label, app, pid: app.proc.pid };
  running.add(run);
  let page = await reportOf(run, (r) => r.reason === 'load' && !r.framed, since);
  if (page.href !== target) {
    const next = site.mark();
    site.act(page.docId, { navigate: target });
    page = await reportOf(run, (r) => r.reason === 'load' && r.href === target && !r.framed, next);
  }
  if (page.bridge !== 'object') throw new Error(`${label}: the page has no bridge object`);
  run.page = page;
  return run;
}

async function stop(run) {
  running.delete(run);
  await run.app.stop();
}

/**
 * Waits (up to 10 s) until no program of this benchmark and no web engine process of
 * theirs is left. Such processes map the same library pages as the next program, so while
 * they linger they lower its PSS.
 */
async function waitAllGone() {
  const ours = (name) => name.startsWith('WebKit') || name === 'zel-connect' || name.startsWith('bench_bridge');
  const end = Date.now() + 10000;
  for (;;) {
    const left = readdirSync('/proc').filter((entry) => {
      if (!/^\d+$/.test(entry)) return false;
      try {
        return ours(readFileSync(`/proc/${entry}/comm`, 'utf8').trim());
      } catch {
        return false;
      }
    });
    if (!left.length || Date.now() > end) return;
    await sleep(100);
  }
}

/** Has the page time calls; returns the driver's figures and the UI process's CPU ticks. */
async function timed(run, spec) {
  const since = site.mark();
  const before = processTicks(run.pid);
  site.act(run.page.docId, { timed: { ...CALL, ...spec } });
  const report = await reportOf(run, (r) => r.docId === run.page.docId && r.reason === 'timed', since);
  const result = report.timed;
  if (result.failures) throw new Error(`${run.label}: ${result.failures} calls failed, first with ${result.firstError}`);
  return { ...result, uiTicks: processTicks(run.pid) - before };
}

/**
 * One measured run, made again (up to RETRIES times) when others used much of the CPU
 * while it ran. `figure` turns the driver's result into the run's figure.
 */
async function measured(run, spec, figure) {
  for (let attempt = 0; ; attempt++) {
    const quiet = await waitQuiet();
    const a = loadSample();
    const result = await timed(run, spec);
    const others = othersShare(a, loadSample());
    const disturbed = !quiet || others >= DISTURBED_SHARE;
    if (!disturbed || attempt >= RETRIES || !quiet) return { ...figure(result), others, disturbed, attempts: attempt + 1 };
  }
}

const TICK_MS = 1000 / 100; // USER_HZ

// ---------------------------------------------------------------------------------------

async function main() {
  if (!process.env.ZEL_IN_SANDBOX) throw new Error('run through bench/bridge.sh');
  site = await startSite();
  screen = await startDisplay();
  const ncpu = cpus().length;
  console.log(
    `bridge benchmark: ${rounds} rounds of ${SEQ_CALLS} sequential and ${BURST_CALLS} concurrent ` +
      `'haptic' calls per program; memory after ${MEMORY_FIRST} and ${MEMORY_CALLS} calls; ${ncpu} CPUs`,
  );

  const app = await start('app');
  const floor = await start('floor');

  // Warm-up, not counted: the first calls compile the page's code paths and fill the
  // engine's and the allocator's caches.
  const warm = {};
  for (const run of [app, floor]) {
    warm[run.label] = await timed(run, { count: WARMUP_CALLS });
    await timed(run, { count: BURST_CALLS, concurrent: true });
  }
  // A clock coarser than a call cannot time single calls; then each figure is the mean of
  // a group of consecutive calls instead.
  const tick = Math.max(warm.app.tick, warm.floor.tick);
  const group = tick <= 0.01 ? 1 : 50;
  console.log(
    `page clock step: app ${warm.app.tick} ms, floor ${warm.floor.tick} ms; ` +
      (group === 1 ? 'each sequential figure is one call' : `each sequential figure is the mean of ${group} calls`),
  );

  // Sequential calls. The load that others put on the machine changes from second to
  // second, so within a round the two programs take turns in short slices (app, floor,
  // floor, app, …) and each program's figures come from the same stretch of time.
  const sliceCalls = Math.max(group, Math.ceil(SEQ_CALLS / SLICES / group) * group);
  const slices = Math.max(1, Math.round(SEQ_CALLS / sliceCalls));
  console.log(
    `\nsequential round trips: ${slices * sliceCalls} calls per program and round, in ${slices} slices of ${sliceCalls} taken in turns`,
  );
  console.log('(ms per call: median and mean; µs of UI process CPU per call)');
  console.log('round  app med floor med  ratio  app mean floor mean app cpu floor cpu others  note');
  const seq = [];
  for (let round = 0; round < rounds; round++) {
    let row;
    for (let attempt = 0; ; attempt++) {
      const quiet = await waitQuiet();
      const a = loadSample();
      const acc = new Map([app, floor].map((run) => [run, { times: [], totalMs: 0, count: 0, ticks: 0 }]));
      for (let slice = 0; slice < slices; slice++) {
        for (const run of (slice + round) % 2 === 0 ? [app, floor] : [floor, app]) {
          const res = await timed(run, { count: sliceCalls, group });
          const into = acc.get(run);
          into.times.push(...res.times);
          into.totalMs += res.totalMs;
          into.count += res.count;
          into.ticks += res.uiTicks;
        }
      }
      const others = othersShare(a, loadSample());
      const figure = (run) => {
        const r = acc.get(run);
        return { median: median(r.times), mean: r.totalMs / r.count, cpuUs: ((r.ticks * TICK_MS) / r.count) * 1000 };
      };
      const disturbed = !quiet || others >= DISTURBED_SHARE;
      row = { app: figure(app), floor: figure(floor), others, disturbed, attempts: attempt + 1 };
      if (!disturbed || attempt >= RETRIES || !quiet) break;
    }
    row.app.disturbed = row.floor.disturbed = row.disturbed;
    seq.push(row);
    const note = [row.disturbed ? 'disturbed' : '', row.attempts > 1 ? `${row.attempts} attempts` : ''].filter(Boolean).join(', ');
    console.log(
      `${String(round + 1).padStart(5)} ${ms(row.app.median)} ${ms(row.floor.median)} ${(row.app.median / row.floor.median).toFixed(2).padStart(6)} ` +
        `${ms(row.app.mean)} ${ms(row.floor.mean)} ${row.app.cpuUs.toFixed(0).padStart(7)} ${row.floor.cpuUs.toFixed(0).padStart(7)} ` +
        `${pct(row.others)}  ${note}`,
    );
  }

  // Bursts.
  console.log(`\n${BURST_CALLS} calls at once (ms from each call's start to its answer)`);
  console.log('round run       p50       p99       max  others  note');
  const bursts = [];
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 === 0 ? [app, floor] : [floor, app];
    const row = {};
    for (const run of order) {
      const r = await measured(run, { count: BURST_CALLS, concurrent: true }, (res) => ({
        p50: percentile(res.times, 50),
        p99: percentile(res.times, 99),
        max: Math.max(...res.times),
      }));
      row[run.label] = r;
      const note = [r.disturbed ? 'disturbed' : '', r.attempts > 1 ? `${r.attempts} attempts` : ''].filter(Boolean).join(', ');
      console.log(
        `${String(round + 1).padStart(5)} ${run.label.padEnd(5)} ${ms(r.p50, 2)} ${ms(r.p99, 2)} ${ms(r.max, 2)} ${pct(r.others)}  ${note}`,
      );
    }
    bursts.push(row);
  }

  await stop(app);
  await stop(floor);

  // Memory of the UI process, each program alone on the machine's share of the benchmark
  // so that no other instance of the engine shares its pages.
  const memoryRows = {};
  for (const which of ['app', 'floor']) {
    await waitAllGone();
    const run = await start(which);
    const points = [];
    let done = 0;
    const callUpTo = async (target) => {
      // Batches of at most 10 000 calls keep each report small and each wait short.
      while (done < target) {
        const n = Math.min(10000, target - done);
        await timed(run, { count: n, group: n });
        done += n;
      }
      await sleep(SETTLE_MS);
      points.push({ calls: done, ...memory(run.pid) });
    };
    const a = loadSample();
    await callUpTo(MEMORY_FIRST);
    const step = Math.max(1, Math.ceil((MEMORY_CALLS - MEMORY_FIRST) / Math.max(1, MEMORY_STEPS)));
    while (done < MEMORY_CALLS) await callUpTo(Math.min(MEMORY_CALLS, done + step));
    memoryRows[which] = { points, others: othersShare(a, loadSample()) };
    await stop(run);
  }
  console.log('\nUI process memory (MB, /proc/<pid>/smaps_rollup) after N sequential calls from one page');
  console.log('run        calls      RSS      PSS     anon');
  for (const [which, { points }] of Object.entries(memoryRows)) {
    for (const p of points) console.log(`${which.padEnd(5)} ${String(p.calls).padStart(10)} ${mb(p.rss)}  ${mb(p.pss)}  ${mb(p.anon)}`);
  }

  // Results. Rounds with a disturbed run are left out unless every round had one.
  const pick = (rows) => {
    const clean = rows.filter((r) => !r.app.disturbed && !r.floor.disturbed);
    const used = clean.length ? clean : rows;
    const note = clean.length === rows.length ? '' : clean.length ? `${rows.length - clean.length} disturbed rounds left out` : 'every round was disturbed';
    return { used, note };
  };
  const s = pick(seq);
  const b = pick(bursts);
  const seqApp = median(s.used.map((r) => r.app.median));
  const seqFloor = median(s.used.map((r) => r.floor.median));
  const seqRatio = median(s.used.map((r) => r.app.median / r.floor.median));
  const cpuRatio = median(s.used.filter((r) => r.floor.cpuUs > 0).map((r) => r.app.cpuUs / r.floor.cpuUs));
  const p99App = median(b.used.map((r) => r.app.p99));
  const p99Floor = median(b.used.map((r) => r.floor.p99));
  const p99Ratio = median(b.used.map((r) => r.app.p99 / r.floor.p99));

  const appMem = memoryRows.app.points;
  const floorMem = memoryRows.floor.points;
  const first = appMem[0];
  const last = appMem[appMem.length - 1];
  const grow = (key, rows) => rows[rows.length - 1][key] / rows[0][key];

  console.log('\nresults (medians over rounds; ratios are the median of each round\'s app/floor)');
  console.log(
    `  sequential round trip: app ${seqApp.toFixed(3)} ms, floor ${seqFloor.toFixed(3)} ms, ` +
      `ratio ${seqRatio.toFixed(2)}x (target <= ${SEQ_TARGET}x) ${seqRatio <= SEQ_TARGET ? 'ok' : 'OVER'}` +
      (s.note ? `  [${s.note}]` : ''),
  );
  console.log(`  UI process CPU per call: ratio ${Number.isFinite(cpuRatio) ? cpuRatio.toFixed(2) : '-'}x`);
  console.log(
    `  p99 of ${BURST_CALLS} calls at once: app ${p99App.toFixed(2)} ms, floor ${p99Floor.toFixed(2)} ms (for reference), ` +
      `ratio ${p99Ratio.toFixed(2)}x` +
      (b.note ? `  [${b.note}]` : ''),
  );
  console.log(
    `  app UI memory after ${first.calls} calls: RSS ${(first.rss / 1024).toFixed(1)} MB, PSS ${(first.pss / 1024).toFixed(1)} MB, ` +
      `anonymous ${(first.anon / 1024).toFixed(1)} MB`,
  );
  console.log(
    `  app UI memory after ${last.calls} calls: RSS ${(last.rss / 1024).toFixed(1)} MB, PSS ${(last.pss / 1024).toFixed(1)} MB, ` +
      `anonymous ${(last.anon / 1024).toFixed(1)} MB`,
  );
  console.log(
    `  growth ${last.calls}/${first.calls} calls: app RSS ${grow('rss', appMem).toFixed(3)}x, PSS ${grow('pss', appMem).toFixed(3)}x, ` +
      `anonymous ${grow('anon', appMem).toFixed(3)}x; floor RSS ${grow('rss', floorMem).toFixed(3)}x, ` +
      `PSS ${grow('pss', floorMem).toFixed(3)}x, anonymous ${grow('anon', floorMem).toFixed(3)}x`,
  );
  console.log(
    `  others' CPU share during the memory runs: app ${pct(memoryRows.app.others).trim()}, floor ${pct(memoryRows.floor.others).trim()}`,
  );
}

try {
  await main();
} catch (error) {
  console.error(`bridge benchmark: ${error.stack ?? error}`);
  process.exitCode = 1;
} finally {
  for (const run of [...running]) await stop(run).catch(() => {});
  await site?.close();
  await screen?.stop();
  for (const profile of profiles) profile.remove();
}
