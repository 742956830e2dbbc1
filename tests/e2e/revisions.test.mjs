// The two eras of MCP on one varnix: the SDK v2 client pinned to the current
// revision, probing for it, and in its default (handshake) mode, each running the
// flow a host runs: the catalogue, the status, an image and a confirmed control
// call on the simulator.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/client';
import { StdioClientTransport } from '@modelcontextprotocol/client/stdio';
import { freshVisionDir, startSim, varnixPath } from './lib/programs.mjs';

const BOUNDED = { timeout: 120000 };

const MODES = [
  { name: 'pinned to 2026-07-28', mode: { pin: '2026-07-28' }, version: '2026-07-28', image: 'image' },
  { name: 'probing', mode: 'auto', version: '2026-07-28', image: 'image' },
  // The handshake revisions keep the data URL unless --image-content is given.
  { name: 'default', mode: undefined, version: '2025-03-26', image: 'text' },
];

for (const { name, mode, version, image } of MODES) {
  test(`SDK v2 client, ${name}: catalogue, status, image, confirmed control`, BOUNDED, async () => {
    const dir = freshVisionDir();
    const sim = startSim(dir);
    const options = mode === undefined ? {} : { versionNegotiation: { mode } };
    const client = new Client({ name: 'varnix-e2e', version: '1.0.0' }, options);
    try {
      await sim.ready();
      await client.connect(new StdioClientTransport({
        command: varnixPath, args: ['--vision-dir', dir, '--enable-control'], stderr: 'pipe',
      }));
      assert.equal(client.getNegotiatedProtocolVersion(), version);

      // The current revision has the read-side extensions on: the trend tool too.
      const { tools } = await client.listTools();
      assert.deepEqual(tools.map((t) => t.name), [
        'vision_status', 'vision_list_flows', 'vision_read_values',
        ...(image === 'image' ? ['vision_sample_values'] : []), 'vision_read_snapshot',
        'vision_get_image', 'vision_run_once', 'vision_start', 'vision_stop',
        'vision_write_parameter']);

      const status = await client.callTool({ name: 'vision_status', arguments: {} });
      assert.match(status.content[0].text, /^connected=true\ncontrol_enabled=true\nproject=Demo\n/);

      const picture = await client.callTool({ name: 'vision_get_image', arguments: { flow: 1, node: 0 } });
      assert.equal(picture.isError ?? false, false, JSON.stringify(picture).slice(0, 300));
      assert.equal(picture.content.at(-1).type, image);
      if (image === 'image') assert.equal(picture.content.at(-1).mimeType, 'image/jpeg');
      else assert.match(picture.content[0].text, /image=data:image\/png;base64,/);

      const run = await client.callTool({ name: 'vision_run_once', arguments: { flow: 1, confirm: true } });
      assert.equal(run.content[0].text, '单次运行已由 Lumetra 确认；流程=1。确认不等于 PLC/IO 物理反馈。');
    } finally {
      await client.close();
      await sim.stop();
    }
  });
}

// The current revision's way of asking a person: the SDK fulfils the "input
// required" result through its elicitation handler and retries with the answer.
for (const { answer, text } of [
  { answer: { action: 'accept', content: { approve: true } },
    text: '连续启动已由 Lumetra 确认；流程=1。确认不等于 PLC/IO 物理反馈。' },
  { answer: { action: 'decline' },
    text: '现场操作未获批准：批准表单被拒绝，或提交时未勾选批准；命令未发送。' },
]) {
  test(`SDK v2 client, pinned: human approval ${answer.action}`, BOUNDED, async () => {
    const dir = freshVisionDir();
    const sim = startSim(dir);
    const client = new Client({ name: 'varnix-e2e', version: '1.0.0' },
      { versionNegotiation: { mode: { pin: '2026-07-28' } }, capabilities: { elicitation: {} } });
    const asked = [];
    client.setRequestHandler('elicitation/create', async (request) => {
      asked.push(request.params);
      return answer;
    });
    try {
      await sim.ready();
      await client.connect(new StdioClientTransport({
        command: varnixPath,
        args: ['--vision-dir', dir, '--enable-control', '--human-approval', 'required'],
        stderr: 'pipe',
      }));
      const start = await client.callTool({ name: 'vision_start', arguments: { flow: 1, confirm: true } });
      assert.equal(start.content[0].text, text);
      assert.equal(asked.length, 1);
      assert.match(asked[0].message, /^是否批准现场操作：连续启动 流程 1（vision_start）？/);
      assert.deepEqual(asked[0].requestedSchema.required, ['approve']);
      if (answer.action === 'accept') {
        await client.callTool({ name: 'vision_stop', arguments: { flow: 1, confirm: true } });
      }
    } finally {
      await client.close();
      await sim.stop();
    }
  });
}
