// varnix --check with and without a running lumetra-sim: what a field engineer
// sees, and the exit code a script can test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { freshVisionDir, runVarnix, startSim } from './lib/programs.mjs';
import { visionObjectPaths, removeVisionDir } from './lib/shared_memory.mjs';

const line = (stdout, label) => stdout.split('\n').find((l) => l.startsWith(`${label}:`));

test('no application: exit 1, the objects missing and none created', async () => {
  const dir = freshVisionDir();
  const { code, stdout, stderr } = await runVarnix(['--check', '--vision-dir', dir], '');
  assert.equal(code, 1);
  assert.equal(stderr, '');
  assert.equal(line(stdout, 'varnix'), 'varnix:           0.4.73');
  for (const path of visionObjectPaths(dir)) {
    const name = path.slice('/dev/shm'.length);
    assert.ok(stdout.includes(`${name}: missing\n`), `${name} in\n${stdout}`);
    assert.equal(existsSync(path), false, path);
  }
  assert.equal(line(stdout, 'application'),
    'application:      does not answer (no snapshot objects for this directory)');
});

test('lumetra-sim running: exit 0 with its project, every object usable', async () => {
  const dir = freshVisionDir();
  const sim = startSim(dir);
  try {
    await sim.ready();
    const answering = await runVarnix(['--vision-dir', dir, '--check'], '');
    assert.equal(answering.code, 0, answering.stdout);
    assert.equal(answering.stderr, '');
    assert.equal(line(answering.stdout, 'application'), 'application:      answers');
    assert.equal(line(answering.stdout, 'project'), 'project:          Demo');
    assert.match(line(answering.stdout, 'epoch'), /^epoch: +[1-9][0-9]*$/);
    assert.match(line(answering.stdout, 'last snapshot'), /^last snapshot: +\d+ ms old$/);
    for (const path of visionObjectPaths(dir)) {
      assert.match(answering.stdout, new RegExp(`${path.slice('/dev/shm'.length)}: exists, usable \\(owner ${process.getuid()}, access 0600, \\d+ bytes\\)\n`));
    }
  } finally {
    await sim.stop();
    removeVisionDir(dir);
  }
});
