#!/usr/bin/env node
// Draws the application icon and the start page's logo from one geometric motif and
// writes them as RGBA PNG files. The images are committed; run this again only when the
// motif changes:  node icons/make-icons.mjs
//
// The motif is drawn in a unit square, so every size comes out of the same shapes and no
// raster is ever scaled. Edges are anti-aliased by sampling each pixel on a grid.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

const CORNER = 28 / 120; // the same rounding the start page applies to the logo
const TOP = [0x2b, 0xb3, 0xa3];
const BOTTOM = [0x14, 0x6e, 0x78];
const WHITE = [0xff, 0xff, 0xff];
const ACCENT = [0xf6, 0xc1, 0x4b];

// The letter Z: two bars joined by a slanted stroke, each a convex polygon.
const Z_PARTS = [
  [[0.28, 0.27], [0.72, 0.27], [0.72, 0.37], [0.28, 0.37]],
  [[0.58, 0.37], [0.72, 0.37], [0.42, 0.63], [0.28, 0.63]],
  [[0.28, 0.63], [0.72, 0.63], [0.72, 0.73], [0.28, 0.73]],
];
// A small dot beside the letter: the "connect" point.
const DOT = { x: 0.765, y: 0.235, r: 0.065 };

function insideRoundedSquare(x, y) {
  const dx = Math.max(CORNER - x, x - (1 - CORNER), 0);
  const dy = Math.max(CORNER - y, y - (1 - CORNER), 0);
  return x >= 0 && x <= 1 && y >= 0 && y <= 1 && dx * dx + dy * dy <= CORNER * CORNER;
}

function insideConvex(poly, x, y) {
  let sign = 0;
  for (let i = 0; i < poly.length; i++) {
    const [ax, ay] = poly[i];
    const [bx, by] = poly[(i + 1) % poly.length];
    const cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    if (cross !== 0) {
      if (sign !== 0 && Math.sign(cross) !== sign) return false;
      sign = Math.sign(cross);
    }
  }
  return true;
}

function colourAt(x, y) {
  if (!insideRoundedSquare(x, y)) return null;
  const dx = x - DOT.x;
  const dy = y - DOT.y;
  if (dx * dx + dy * dy <= DOT.r * DOT.r) return ACCENT;
  if (Z_PARTS.some((p) => insideConvex(p, x, y))) return WHITE;
  return TOP.map((c, i) => c + (BOTTOM[i] - c) * y);
}

function render(size, grid = 4) {
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, covered = 0;
      for (let sy = 0; sy < grid; sy++) {
        for (let sx = 0; sx < grid; sx++) {
          const c = colourAt((px + (sx + 0.5) / grid) / size, (py + (sy + 0.5) / grid) / size);
          if (c) { r += c[0]; g += c[1]; b += c[2]; covered++; }
        }
      }
      const o = (py * size + px) * 4;
      if (covered) {
        // Colour is averaged over covered samples only (straight, not premultiplied alpha).
        rgba[o] = Math.round(r / covered);
        rgba[o + 1] = Math.round(g / covered);
        rgba[o + 2] = Math.round(b / covered);
        rgba[o + 3] = Math.round((255 * covered) / (grid * grid));
      }
    }
  }
  return rgba;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function png(size, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // colour type: RGBA
  const stride = size * 4;
  const raw = Buffer.alloc((stride + 1) * size);
  for (let y = 0; y < size; y++) rgba.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function svg() {
  const pct = (v) => +(v * 256).toFixed(2);
  const points = (poly) => poly.map(([x, y]) => `${pct(x)},${pct(y)}`).join(' ');
  const hex = (c) => '#' + c.map((v) => v.toString(16).padStart(2, '0')).join('');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="${hex(TOP)}"/>
      <stop offset="1" stop-color="${hex(BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect width="256" height="256" rx="${pct(CORNER)}" fill="url(#bg)"/>
${Z_PARTS.map((p) => `  <polygon points="${points(p)}" fill="${hex(WHITE)}"/>`).join('\n')}
  <circle cx="${pct(DOT.x)}" cy="${pct(DOT.y)}" r="${pct(DOT.r)}" fill="${hex(ACCENT)}"/>
</svg>
`;
}

const outputs = [
  ['offline/icon.png', 240],
  ['icons/32x32.png', 32],
  ['icons/128x128.png', 128],
  ['icons/128x128@2x.png', 256],
];
for (const [file, size] of outputs) {
  // Small sizes get a finer sampling grid so that the thin strokes keep their shape.
  writeFileSync(join(root, file), png(size, render(size, size < 64 ? 8 : 4)));
}
writeFileSync(join(root, 'icons/zel-connect.svg'), svg());
