// Two hosts, two varnix, one lumetra-sim on one vision directory: the servers take
// turns with the link (the server lock), so neither replaces the other's request
// while that one waits for its images or its acknowledgements.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connectVarnix, callText, eventually } from './lib/vision_system.mjs';
import { freshVisionDir, startSim } from './lib/programs.mjs';
import { removeVisionDir } from './lib/shared_memory.mjs';

const BOUNDED = { timeout: 300000 };
const IMAGES = 20;
const COMMANDS = 40;

// Runs `body(servers)` with two connected varnix on one simulator.
async function withTwoServers(varnixArgs, body) {
  const dir = freshVisionDir();
  const sim = startSim(dir);
  const servers = [];
  try {
    await sim.ready();
    servers.push(await connectVarnix(dir, varnixArgs));
    servers.push(await connectVarnix(dir, varnixArgs));
    await body(servers, sim);
  } finally {
    for (const server of servers) await server.client.close();
    await sim.stop();
    removeVisionDir(dir);
  }
}

// Each server's calls back to back, both servers at once; the texts of each.
async function backToBack(servers, count, call) {
  return Promise.all(servers.map(async (server, index) => {
    const texts = [];
    for (let i = 0; i < count; i += 1) texts.push(await call(server.client, index, i));
    return texts;
  }));
}

// Each server's image calls, back to back, both at once; `views[i]` is server i's.
async function imageCounts(servers, views) {
  const results = await backToBack(servers, IMAGES, async (client, index) => {
    const [flow, node] = views[index];
    return (await callText(client, 'vision_get_image', { flow, node })).text;
  });
  results.forEach((texts, index) => {
    const [flow, node] = views[index];
    const images = texts.filter((t) => t.startsWith(`flow=${flow} node=${node} cycle=`));
    assert.equal(images.length, IMAGES,
      `server ${index + 1}: ${images.length}/${IMAGES} images; first other answer: ` +
      (texts.find((t) => !images.includes(t)) ?? '').slice(0, 200));
  });
}

test('two servers calling back to back each get every image', BOUNDED, async () => {
  await withTwoServers([], async (servers, sim) => {
    const view = [1, 1];
    // The first call for a view only asks for it; the frame follows in a later
    // snapshot, as with one server.
    for (const server of servers) {
      await eventually(async () => {
        const r = await callText(server.client, 'vision_get_image', { flow: 1, node: 1 });
        return r.isError ? undefined : r.text;
      }, { what: 'first frame' });
    }
    await imageCounts(servers, [view, view]);
    for (const server of servers) assert.equal(server.stderr(), '');
    assert.equal(sim.stderr(), '');
  });
});

// Two hosts looking at different cameras: each turn asks for another view, so
// every call needs a frame published after its own request.
test('two servers asking for different views each get every image', BOUNDED, async () => {
  await withTwoServers([], async (servers) => {
    await imageCounts(servers, [[1, 1], [1, 3]]);
  });
});

test('two servers commanding back to back each get every acknowledgement', BOUNDED, async () => {
  await withTwoServers(['--enable-control'], async (servers, sim) => {
    // Flow 2 runs once per command; flow 1 is started again and again.
    const results = await backToBack(servers, COMMANDS, async (client, index) => {
      const args = index === 0 ? { flow: 2, confirm: true } : { flow: 1, confirm: true };
      const tool = index === 0 ? 'vision_run_once' : 'vision_start';
      const r = await callText(client, tool, args);
      return r.isError ? `error: ${r.text}` : r.text;
    });
    const expected = [
      '单次运行已由 Lumetra 确认；流程=2。确认不等于 PLC/IO 物理反馈。',
      '连续启动已由 Lumetra 确认；流程=1。确认不等于 PLC/IO 物理反馈。',
    ];
    results.forEach((texts, index) => {
      const confirmed = texts.filter((t) => t === expected[index]);
      assert.equal(confirmed.length, COMMANDS,
        `server ${index + 1}: ${confirmed.length}/${COMMANDS} acknowledged; first other answer: ` +
        (texts.find((t) => t !== expected[index]) ?? ''));
    });
    for (const server of servers) assert.equal(server.stderr(), '');
    assert.equal(sim.stderr(), '');
  });
});
