// The page developers' declarations (docs/zel-connect.d.ts) compiled with TypeScript in
// strict mode: the example page script must compile, and every call marked `wrong:` in
// bad_example.ts must be an error, so that the declarations cannot silently become `any`.
// TypeScript comes from npm at the version package-lock.json names.
import { describe, it, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

function run(command, args) {
  return spawnSync(command, args, { cwd: here, encoding: 'utf8' });
}

function tsc(project) {
  const result = run('npx', ['--no', '--', 'tsc', '--noEmit', '--strict', '-p', project]);
  return { status: result.status, output: `${result.stdout}${result.stderr}` };
}

describe('page declarations under tsc --strict', () => {
  before(() => {
    if (existsSync(`${here}/node_modules/typescript`)) return;
    const install = run('npm', ['ci', '--no-audit', '--no-fund']);
    assert.equal(install.status, 0, `npm ci failed:\n${install.stdout}${install.stderr}`);
  });

  it('compiles the example page script', () => {
    const { status, output } = tsc('tsconfig.json');
    assert.equal(output, '');
    assert.equal(status, 0);
  });

  it('reports every wrong call of bad_example.ts, and only those', () => {
    const { status, output } = tsc('tsconfig.bad.json');
    assert.notEqual(status, 0, 'the deliberate mistakes compiled');
    const expected = readFileSync(`${here}/bad_example.ts`, 'utf8')
      .split('\n')
      .flatMap((line, i) => (line.includes('// wrong:') ? [`bad_example.ts:${i + 1}`] : []));
    assert.ok(expected.length > 0);
    // Each diagnostic starts a line with "file(line,column): error TSnnnn"; its own
    // continuation lines are indented.
    const reported = [...output.matchAll(/^(\S+)\((\d+),\d+\): error TS\d+/gm)].map((m) => `${m[1]}:${m[2]}`);
    assert.deepEqual(reported, expected, output);
  });
});
