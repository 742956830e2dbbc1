// Live images and tool hints through the official TypeScript SDK client against
// lumetra-sim: the first image call for a view succeeds, --image-content hands the
// model a scaled JPEG or PNG image item in place of the data URL, and
// --tool-hints gives hosts the annotations and output schema they act on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import jpeg from 'jpeg-js';
import { withVisionSystem, callText, eventually } from './lib/vision_system.mjs';
import { freshVisionDir, runVarnix } from './lib/programs.mjs';
import { readPng } from './lib/png.mjs';

// A hung program fails its test instead of stalling the run.
const BOUNDED = { timeout: 120000 };

// The data URL result, as it has always been without --image-content.
function dataUrlOf(text, flow, node) {
  const match = text.match(
    new RegExp(`^flow=${flow} node=${node} cycle=(\\d+)\\nimage=data:image/png;base64,([A-Za-z0-9+/]+={0,2})$`));
  assert.ok(match, text.slice(0, 200));
  return readPng(Buffer.from(match[2], 'base64'));
}

test('the first image call for a view succeeds, and so does every one between other tools', BOUNDED, async () => {
  await withVisionSystem({}, async ({ client, sim }) => {
    // No call has asked for any view before this one.
    const first = await callText(client, 'vision_get_image', { flow: 1, node: 0 });
    assert.equal(first.isError, false, first.text);
    assert.deepEqual([dataUrlOf(first.text, 1, 0).width, dataUrlOf(first.text, 1, 0).height], [320, 240]);

    // Every other tool withdraws the view; each image call asks for it again.
    const views = [[1, 3, 160, 120], [2, 1, 320, 240], [1, 1, 640, 480]];
    for (let round = 0; round < 6; ++round) {
      const [flow, node, width, height] = views[round % views.length];
      assert.equal((await callText(client, 'vision_status')).isError, false);
      const image = await callText(client, 'vision_get_image', { flow, node });
      assert.equal(image.isError, false, `round ${round}: ${image.text}`);
      const png = dataUrlOf(image.text, flow, node);
      assert.deepEqual([png.width, png.height], [width, height]);
      assert.equal((await callText(client, 'vision_read_values', { key_contains: 'camera' })).isError, false);
      const again = await callText(client, 'vision_get_image', { flow: 1, node: 0 });
      assert.equal(again.isError, false, `round ${round}: ${again.text}`);
    }

    // A view the application does not have still gets the no-image text, after the wait.
    const unknown = await callText(client, 'vision_get_image', { flow: 9, node: 9 });
    assert.deepEqual([unknown.isError, unknown.text],
      [true, '尚未收到流程 9 / 算子 9 的图像。请确认该算子已运行并产生图像。']);
    assert.equal(sim.stderr(), '');
  });
});

// The image item of a --image-content result: one text line, one image, no data URL.
async function imageItem(client, flow, node) {
  const result = await client.callTool({ name: 'vision_get_image', arguments: { flow, node } });
  assert.equal(result.isError, undefined, JSON.stringify(result).slice(0, 300));
  assert.equal(result.content.length, 2);
  const [text, image] = result.content;
  assert.equal(text.type, 'text');
  assert.ok(!text.text.includes('\n') && !text.text.includes('data:'), text.text.slice(0, 200));
  assert.deepEqual(Object.keys(image), ['type', 'data', 'mimeType']);
  assert.equal(image.type, 'image');
  const bytes = Buffer.from(image.data, 'base64');
  assert.equal(bytes.toString('base64'), image.data);
  return { line: text.text, mimeType: image.mimeType, base64: image.data, bytes };
}

function decodeJpeg(bytes) {
  const decoded = jpeg.decode(bytes, { useTArray: true, formatAsRGBA: true });
  return { width: decoded.width, height: decoded.height };
}

test('--image-content: the demo view as a JPEG item, and as a PNG item without alpha', BOUNDED, async () => {
  await withVisionSystem({ varnixArgs: ['--image-content'] }, async ({ client }) => {
    const item = await imageItem(client, 1, 0);
    assert.match(item.line, /^flow=1 node=0 cycle=\d+$/);
    assert.equal(item.mimeType, 'image/jpeg');
    assert.ok(item.base64.length < 30000, `${item.base64.length} bytes of Base64`);
    assert.deepEqual(decodeJpeg(item.bytes), { width: 320, height: 240 });

    const camera = await imageItem(client, 1, 1);
    assert.deepEqual(decodeJpeg(camera.bytes), { width: 640, height: 480 });
  });

  await withVisionSystem({ varnixArgs: ['--image-content', '--image-format', 'png', '--image-max-edge', '200'] },
    async ({ client }) => {
      const item = await imageItem(client, 1, 1);
      assert.match(item.line, /^flow=1 node=1 cycle=\d+ size=200x150 original=640x480$/);
      assert.equal(item.mimeType, 'image/png');
      const png = readPng(item.bytes);
      // Colour type 2: RGB, the alpha channel dropped.
      assert.deepEqual([png.width, png.height, png.bitDepth, png.colourType], [200, 150, 8, 2]);
    });
});

test('--image-content: a noisy 2048 x 2048 camera frame comes out at 1568 px under 400 KB', BOUNDED, async () => {
  const dir = freshVisionDir();
  const scene = join(dir, 'camera.json');
  writeFileSync(scene, JSON.stringify({
    project: 'Camera',
    flows: [{ flow: 1, name: '相机', width: 2048, height: 2048, picture: 'part' }],
    values: [],
  }));
  const simArgs = ['--scene', scene, '--noise', '2'];
  for (const [args, mimeType, size] of [
    [[], 'image/jpeg', 1568],
    [['--image-max-edge', '0'], 'image/jpeg', 2048],
  ]) {
    await withVisionSystem({ varnixArgs: ['--image-content', ...args], simArgs }, async ({ client }) => {
      // Drawing and publishing 16 MB of noisy pixels takes the simulator longer
      // than a camera takes, more so on a busy test machine: the first call may
      // time out, and a later one finds the frame.
      await eventually(async () => {
        const r = await client.callTool({ name: 'vision_get_image', arguments: { flow: 1, node: 0 } });
        return r.isError ? undefined : r;
      }, { timeoutMs: 20000, pauseMs: 0, what: 'the 2048 x 2048 frame' });
      const item = await imageItem(client, 1, 0);
      assert.equal(item.mimeType, mimeType);
      assert.deepEqual(decodeJpeg(item.bytes), { width: size, height: size });
      if (size === 1568) {
        assert.match(item.line, /^flow=1 node=0 cycle=\d+ size=1568x1568 original=2048x2048$/);
        assert.ok(item.base64.length < 400000, `${item.base64.length} bytes of Base64`);
      } else {
        assert.match(item.line, /^flow=1 node=0 cycle=\d+$/);
      }
    });
  }
});

const READ_TOOLS = [
  ['vision_status', '连接状态'], ['vision_list_flows', '流程与实时图来源'],
  ['vision_read_values', '读取实时变量'], ['vision_read_snapshot', '结构化快照'],
  ['vision_get_image', '实时图像'],
];
const CONTROL_TOOLS = [
  // name, title, destructive, idempotent
  ['vision_run_once', '执行一次流程', false, false], ['vision_start', '启动流程', true, true],
  ['vision_stop', '停止流程', true, true], ['vision_write_parameter', '写入参数', true, true],
];

test('--tool-hints: annotations, the snapshot schema the SDK validates, control tools only when enabled', BOUNDED, async () => {
  await withVisionSystem({ varnixArgs: ['--tool-hints'] }, async ({ client }) => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), READ_TOOLS.map(([name]) => name));
    for (const [i, [name, title]] of READ_TOOLS.entries()) {
      assert.equal(tools[i].title, title, name);
      assert.deepEqual(tools[i].annotations, {
        title, readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false,
      }, name);
      assert.equal('outputSchema' in tools[i], name === 'vision_read_snapshot', name);
    }
    const schema = tools[3].outputSchema;
    assert.equal(schema.type, 'object');
    assert.deepEqual(schema.required, ['apiVersion', 'connected', 'applicationVersion', 'project', 'epoch',
      'snapshotStamp', 'sources', 'values', 'truncated']);

    // The SDK validates structuredContent against the listed schema on every call,
    // and throws when it does not conform.
    const validate = client.getToolOutputValidator('vision_read_snapshot');
    assert.equal(typeof validate, 'function');
    assert.equal(validate({ apiVersion: '1.0' }).valid, false);
    for (const args of [{}, { key_contains: 'flow1' }, { limit: 1 }]) {
      const result = await client.callTool({ name: 'vision_read_snapshot', arguments: args });
      assert.equal(result.isError, undefined);
      assert.equal(validate(result.structuredContent).valid, true);
      assert.equal(result.structuredContent.project, 'Demo');
    }
    // Kinds of every sort pass: numbers, texts and JSON texts.
    const all = await client.callTool({ name: 'vision_read_snapshot', arguments: {} });
    assert.deepEqual([...new Set(all.structuredContent.values.map((v) => v.kind))].sort(),
      ['json', 'number', 'text']);
    // The image tool still answers as before.
    const image = await callText(client, 'vision_get_image', { flow: 1, node: 0 });
    assert.equal(image.isError, false);
  });

  await withVisionSystem({ varnixArgs: ['--tool-hints', '--enable-control'] }, async ({ client }) => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name),
      [...READ_TOOLS.map(([name]) => name), ...CONTROL_TOOLS.map(([name]) => name)]);
    for (const [i, [name, title, destructive, idempotent]] of CONTROL_TOOLS.entries()) {
      assert.deepEqual(tools[5 + i].annotations, {
        title, readOnlyHint: false, destructiveHint: destructive, idempotentHint: idempotent,
        openWorldHint: false,
      }, name);
    }
  });
});

test('--tool-hints: initialize answers the versions it speaks, 2025-03-26 otherwise', BOUNDED, async () => {
  const dir = freshVisionDir();
  const initialize = (version) => JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
    params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 't', version: '1' } } });
  const cases = [
    [[], '2025-11-25', '2025-03-26'],
    [['--tool-hints'], '2025-11-25', '2025-11-25'],
    [['--tool-hints'], '2025-06-18', '2025-06-18'],
    [['--tool-hints'], '2025-03-26', '2025-03-26'],
    [['--tool-hints'], '2024-11-05', '2025-03-26'],
  ];
  for (const [args, asked, answered] of cases) {
    const run = await runVarnix(['--vision-dir', dir, ...args], initialize(asked) + '\n');
    assert.equal(run.code, 0);
    assert.equal(JSON.parse(run.stdout).result.protocolVersion, answered, `${args} ${asked}`);
  }
});
