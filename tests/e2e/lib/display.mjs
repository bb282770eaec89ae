// A private X display for one test run, and the few things the tests ask of it: is a
// window with this title visible, what is on the screen, press at a spot.
import { spawn, execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const SCREEN = { width: 1400, height: 1000 };

function displayTaken(n) {
  // A lock file may belong to a server outside this process namespace, whose process Xvfb
  // cannot see; Xvfb would call such a lock stale and take it over, so we never try those.
  return existsSync(`/tmp/.X${n}-lock`) || existsSync(`/tmp/.X11-unix/X${n}`);
}

function startOne(n) {
  return new Promise((resolve, reject) => {
    const proc = spawn(
      'Xvfb',
      // -noreset: without it the server starts over whenever its last client leaves, and a
      // program connecting during that moment is refused the display.
      [`:${n}`, '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp', '-noreset', '-displayfd', '3'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
    );
    let stderr = '';
    let ready = '';
    proc.stderr.on('data', (d) => (stderr += d));
    proc.stdio[3].on('data', (d) => {
      ready += d;
      if (ready.includes('\n')) resolve(proc);
    });
    proc.on('error', reject);
    proc.on('exit', (code, signal) => reject(new Error(`Xvfb :${n} ended (${code ?? signal}): ${stderr.trim()}`)));
  });
}

/** Starts Xvfb on a free display number; resolves once the server accepts clients. */
export async function startDisplay() {
  let lastError;
  for (let n = 90 + (process.pid % 50), tries = 0; tries < 20; n++, tries++) {
    if (displayTaken(n)) continue;
    try {
      const proc = await startOne(n);
      const display = `:${n}`;
      return {
        display,
        proc,
        async stop() {
          if (proc.exitCode !== null || proc.signalCode !== null) return;
          const ended = new Promise((resolve) => proc.once('exit', resolve));
          proc.kill('SIGTERM');
          await ended;
        },
      };
    } catch (error) {
      lastError = error;
    }
  }
  throw new Error(`no X display could be started: ${lastError?.message ?? 'all numbers taken'}`);
}

function x11Env(display) {
  return { ...process.env, DISPLAY: display };
}

function exactTitle(title) {
  return `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
}

/** X window ids whose name is exactly `title`; with onlyVisible, only mapped, viewable ones. */
export async function findWindows(display, title, { onlyVisible = false } = {}) {
  const args = ['search', ...(onlyVisible ? ['--onlyvisible'] : []), '--name', exactTitle(title)];
  try {
    const { stdout } = await run('xdotool', args, { env: x11Env(display) });
    return stdout.split('\n').filter(Boolean);
  } catch (error) {
    if (error.code === 1) return []; // xdotool's way of saying "none found"
    throw error;
  }
}

export async function isWindowVisible(display, title) {
  return (await findWindows(display, title, { onlyVisible: true })).length > 0;
}

/** Geometry of a window in screen coordinates: { x, y, width, height }. */
export async function windowGeometry(display, id) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id], { env: x11Env(display) });
  const value = (name) => Number(new RegExp(`^${name}=(\\d+)$`, 'm').exec(stdout)?.[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

/** Saves the whole screen as an image file (format from the extension). */
export async function screenshot(display, path) {
  await run('import', ['-display', display, '-window', 'root', path]);
  return path;
}

/** The whole screen as raw 8-bit RGB: { width, height, pixels }. */
export async function grabScreen(display) {
  const { stdout } = await run('import', ['-display', display, '-window', 'root', '-depth', '8', 'rgb:-'], {
    encoding: 'buffer',
    maxBuffer: SCREEN.width * SCREEN.height * 3 + 1024,
  });
  return { ...SCREEN, pixels: stdout };
}

/**
 * Finds the lowest white rectangle inside `area` whose size fits a button (minWidth to
 * maxWidth wide, at most maxHeight tall), such as a white button on a dark page, and
 * returns its bounds or null. A page that is still blank white has no such box.
 */
export function findWhiteBox({ width, pixels }, area, { minWidth = 80, maxWidth = 400, maxHeight = 120 } = {}) {
  const white = (x, y) => {
    const o = (y * width + x) * 3;
    return pixels[o] >= 245 && pixels[o + 1] >= 245 && pixels[o + 2] >= 245;
  };
  const rows = [];
  for (let y = area.y; y < area.y + area.height; y++) {
    let run = 0;
    let widest = null;
    for (let x = area.x; x <= area.x + area.width; x++) {
      if (x < area.x + area.width && white(x, y)) {
        run++;
      } else {
        if (run >= minWidth && (!widest || run > widest.right - widest.left + 1)) widest = { y, left: x - run, right: x - 1 };
        run = 0;
      }
    }
    if (widest && widest.right - widest.left + 1 <= maxWidth) rows.push(widest);
  }
  if (!rows.length) return null;
  // Walk up from the lowest wide white row while the rows stay close: that is one box.
  let top = rows.length - 1;
  while (top > 0 && rows[top - 1].y >= rows[top].y - 24) top--;
  const box = rows.slice(top);
  const left = Math.min(...box.map((r) => r.left));
  const right = Math.max(...box.map((r) => r.right));
  const height = box[box.length - 1].y - box[0].y + 1;
  if (height > maxHeight) return null;
  return { x: left, y: box[0].y, width: right - left + 1, height };
}

/** Moves the pointer to screen coordinates and presses the primary button there. */
export async function clickAt(display, x, y) {
  await run('xdotool', ['mousemove', '--sync', String(Math.round(x)), String(Math.round(y)), 'click', '1'], {
    env: x11Env(display),
  });
}

/** X window ids of every mapped, viewable window that has a class, whatever its title. */
export async function visibleWindows(display) {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--class', ''], { env: x11Env(display) });
    return stdout.split('\n').filter(Boolean);
  } catch (error) {
    if (error.code === 1) return [];
    throw error;
  }
}
