// Other clients and other JSON writers: the MCP Inspector's command line, request
// lines as Python, .NET and Go serialisers write them, and a vision application
// whose snapshots carry \u escapes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshVisionDir, startSim, runVarnix, varnixPath } from './lib/programs.mjs';
import { removeVisionDir } from './lib/shared_memory.mjs';
import { runInspector } from './lib/inspector.mjs';
import { readPng } from './lib/png.mjs';

// A hung program fails its test instead of stalling the run.
const BOUNDED = { timeout: 60000 };

// A scene of fixed values (no flow runs), with the characters that JSON writers
// escape in their names: non-ASCII, one beyond U+FFFF, <>&'+` and a quote.
const SCENE = {
  project: "线体 A<1>&'B'",
  flows: [{ flow: 1, name: '定位/检测 <主>', operators: [{ node: 1, name: "相机 & 光源 'L'" }] }],
  values: [
    { key: 'camera.temperature', label: '相机温度', value: 36.5 },
    { key: "io/out<1>&'b'", label: '输出 A&B', value: 1, writable: true },
    { key: '状态', label: '设备状态', kind: 'text', text: '正常' },
    { key: 'smile', label: '笑脸 😀 标记', value: 2 },
    { key: 'plus+tick`', label: '加号 "引号" \\ 反斜杠', value: 3 },
    { key: 'sep', label: '行\u2028分隔', value: 4 },
  ],
};
const SCENE_FLOWS =
  "工程：线体 A<1>&'B'\n流程 1 / 算子 0：定位/检测 <主>\n流程 1 / 算子 1：相机 & 光源 'L'\n";
const LINE = {
  temperature: 'camera.temperature = 36.5 | 相机温度 | 有效\n',
  io: "io/out<1>&'b' = 1 | 输出 A&B | 有效 | 可写\n",
  state: '状态 = 正常 | 设备状态 | 有效\n',
  smile: 'smile = 2 | 笑脸 😀 标记 | 有效\n',
  plus: 'plus+tick` = 3 | 加号 "引号" \\ 反斜杠 | 有效\n',
  sep: 'sep = 4 | 行\u2028分隔 | 有效\n',
};
const SCENE_VALUES = LINE.temperature + LINE.io + LINE.state + LINE.smile + LINE.plus + LINE.sep;

// Starts a simulator with `scene` (the demo when absent) on a fresh directory,
// runs `body(dir, sim)`, then stops it and removes everything.
async function withSim({ scene, simArgs = [] }, body) {
  const dir = freshVisionDir();
  const args = [...simArgs];
  if (scene) {
    const file = join(dir, 'scene.json');
    writeFileSync(file, JSON.stringify(scene));
    args.push('--scene', file);
  }
  const sim = startSim(dir, args);
  try {
    await sim.ready();
    await body(dir, sim);
  } finally {
    await sim.stop();
    removeVisionDir(dir);
  }
}

const callLine = (id, name, args) => JSON.stringify(
  { jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args } });

// ---------------------------------------------------------------------------
// (a) The MCP Inspector, command-line mode.

const inspectorCall = (dir, extra, tool, toolArgs = []) => runInspector(
  [varnixPath, '--vision-dir', dir, ...extra],
  ['--method', 'tools/call', '--tool-name', tool, ...(toolArgs.length ? ['--tool-arg', ...toolArgs] : [])]);

function parsedOutput(run, what) {
  assert.equal(run.code, 0, `${what}: exit ${run.code}\n${run.stderr}`);
  return JSON.parse(run.stdout);
}

test('MCP Inspector CLI: the catalogue and every read tool', BOUNDED, async () => {
  await withSim({}, async (dir, sim) => {
    const list = parsedOutput(
      await runInspector([varnixPath, '--vision-dir', dir], ['--method', 'tools/list']), 'tools/list');
    assert.deepEqual(list.tools.map((t) => t.name), [
      'vision_status', 'vision_list_flows', 'vision_read_values', 'vision_read_snapshot',
      'vision_get_image', 'vision_run_once', 'vision_start', 'vision_stop', 'vision_write_parameter',
    ]);
    assert.equal(list.tools[0].description, '读取本机 Lumetra 连接状态、工程名、流程数和最新周期。只读。');
    assert.deepEqual(list.tools[8].inputSchema, {
      type: 'object',
      properties: { key: { type: 'string', minLength: 1 }, value: { type: 'number' }, confirm: { type: 'boolean' } },
      required: ['key', 'value', 'confirm'],
    });

    // Separate servers, one simulator: the calls may run side by side.
    const [status, flows, values, snapshot] = await Promise.all([
      inspectorCall(dir, [], 'vision_status'),
      inspectorCall(dir, [], 'vision_list_flows'),
      inspectorCall(dir, [], 'vision_read_values', ['key_contains=温度']),
      inspectorCall(dir, [], 'vision_read_snapshot', ['key_contains=threshold', 'limit=5']),
    ]);
    // A server whose first poll cycle beat the simulator's next frame (a loaded
    // machine, four servers starting at once) has already set the disconnection
    // text, and a later connected cycle keeps it: both are right here.
    const statusText = parsedOutput(status, 'vision_status').content[0].text;
    assert.match(statusText, new RegExp('^connected=true\ncontrol_enabled=false\nproject=Demo\nflows=2\n' +
      'epoch=[1-9]\\d*\nstatus=(等待视觉程序连接|视觉连接已断开，旧数据不可用于控制)$'));
    assert.deepEqual(parsedOutput(flows, 'vision_list_flows'), { content: [{ type: 'text', text:
      '工程：Demo\n流程 1 / 算子 0：定位检测\n流程 1 / 算子 1：相机取像\n流程 1 / 算子 2：Blob 分析\n' +
      '流程 1 / 算子 3：结果输出\n流程 2 / 算子 0：Barcode 读码\n流程 2 / 算子 1：Camera 2\n流程 2 / 算子 2：读码器\n' }] });
    assert.deepEqual(parsedOutput(values, 'vision_read_values'),
      { content: [{ type: 'text', text: 'camera.temperature = 36.5 | 相机温度 | 有效\n' }] });
    const doc = parsedOutput(snapshot, 'vision_read_snapshot');
    assert.deepEqual(doc.content, [{ type: 'text', text: '已返回结构化本机快照；变量 1 项。' }]);
    assert.equal(doc.structuredContent.apiVersion, '1.0');
    assert.equal(doc.structuredContent.project, 'Demo');
    assert.equal(doc.structuredContent.sources.length, 7);
    assert.deepEqual(doc.structuredContent.values, [{ key: 'threshold', label: '阈值', kind: 'number',
      valid: true, writable: true, value: 128 }]);
    assert.equal(doc.structuredContent.truncated, false);
    assert.equal(sim.stderr(), '');
  });
});

test('MCP Inspector CLI: --image-content gives the picture as an image item, not a data URL', BOUNDED, async () => {
  await withSim({}, async (dir, sim) => {
    // Each run is a new server; each image call waits for the view it asks for.
    const run = await inspectorCall(dir, ['--image-content', '--image-format', 'png'], 'vision_get_image',
      ['flow=1', 'node=1']);
    assert.equal(run.code, 0, run.stdout + run.stderr);
    const result = JSON.parse(run.stdout);
    assert.equal(result.content.length, 2);
    const [text, image] = result.content;
    assert.match(text.text, /^flow=1 node=1 cycle=\d+$/);
    assert.deepEqual(Object.keys(image), ['type', 'data', 'mimeType']);
    assert.equal(image.type, 'image');
    assert.equal(image.mimeType, 'image/png');
    const png = Buffer.from(image.data, 'base64');
    assert.equal(png.toString('base64'), image.data);
    const header = readPng(png);
    // 640 x 480 fits the default 1568 px: not scaled. RGB, the alpha dropped.
    assert.deepEqual([header.width, header.height, header.bitDepth, header.colourType], [640, 480, 8, 2]);
    // The simulator's top-left pixel is BGRA (cycle × 8 mod 256, 0, 80 + 24, 255).
    assert.deepEqual(header.firstPixel.slice(0, 2), [104, 0]);
    assert.equal(sim.stderr(), '');
  });
});

// ---------------------------------------------------------------------------
// (b) Request lines as other JSON writers put them, each beside its plain UTF-8
// twin. `expect` is the answer's text, to show that the twins are not both empty.

const READ = '"method":"tools/call","params":{"name":"vision_read_values","arguments":';
const WRITERS = [
  { name: 'Python ensure_ascii: Chinese, with spaces after separators',
    raw: String.raw`{"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "vision_read_values", "arguments": {"key_contains": "\u76f8\u673a\u6e29\u5ea6"}}}`,
    plain: `{"jsonrpc":"2.0","id":1,${READ}{"key_contains":"相机温度"}}}`,
    expect: LINE.temperature },
  { name: 'Python ensure_ascii: a surrogate pair',
    raw: String.raw`{"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "vision_read_values", "arguments": {"key_contains": "\ud83d\ude00"}}}`,
    plain: `{"jsonrpc":"2.0","id":2,${READ}{"key_contains":"😀"}}}`,
    expect: LINE.smile },
  { name: 'Python None: "key_contains": null',
    raw: String.raw`{"jsonrpc": "2.0", "id": 3, "method": "tools/call", "params": {"name": "vision_read_values", "arguments": {"key_contains": null, "limit": 2}}}`,
    plain: `{"jsonrpc":"2.0","id":3,${READ}{"limit":2}}}`,
    expect: LINE.temperature + LINE.io + '已达到返回上限 2。\n' },
  { name: '.NET: upper-case escapes, & as \\u0026',
    raw: String.raw`{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"vision_read_values","arguments":{"key_contains":"\u8F93\u51FA A\u0026B"}}}`,
    plain: `{"jsonrpc":"2.0","id":4,${READ}{"key_contains":"输出 A&B"}}}`,
    expect: LINE.io },
  { name: ".NET: <>&' escaped",
    raw: String.raw`{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"vision_read_values","arguments":{"key_contains":"\u003C1\u003E\u0026\u0027b\u0027"}}}`,
    plain: `{"jsonrpc":"2.0","id":5,${READ}{"key_contains":"<1>&'b'"}}}`,
    expect: LINE.io },
  { name: '.NET: + and ` escaped',
    raw: String.raw`{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"vision_read_values","arguments":{"key_contains":"plus\u002Btick\u0060"}}}`,
    plain: `{"jsonrpc":"2.0","id":6,${READ}{"key_contains":"plus+tick\`"}}}`,
    expect: LINE.plus },
  { name: '.NET: a quote as \\u0022 beside \\\\',
    raw: String.raw`{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"vision_read_values","arguments":{"key_contains":"\u5F15\u53F7\u0022 \\ \u53CD"}}}`,
    plain: `{"jsonrpc":"2.0","id":7,${READ}{"key_contains":"引号\\" \\\\ 反"}}}`,
    expect: LINE.plus },
  { name: '.NET: null members, _meta included',
    raw: String.raw`{"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"_meta":null,"name":"vision_read_values","arguments":{"key_contains":null,"limit":null}}}`,
    plain: `{"jsonrpc":"2.0","id":8,${READ}{}}}`,
    expect: SCENE_VALUES },
  { name: 'Go: <>& as lower-case escapes, raw UTF-8 otherwise',
    raw: String.raw`{"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"vision_read_values","arguments":{"key_contains":"\u003c1\u003e\u0026'b'"}}}`,
    plain: `{"jsonrpc":"2.0","id":9,${READ}{"key_contains":"<1>&'b'"}}}`,
    expect: LINE.io },
  { name: 'Go: nil arguments as null',
    raw: String.raw`{"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"vision_list_flows","arguments":null}}`,
    plain: '{"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"vision_list_flows"}}',
    expect: SCENE_FLOWS },
  { name: 'escaped solidus in the method and the filter',
    raw: String.raw`{"jsonrpc":"2.0","id":11,"method":"tools\/call","params":{"name":"vision_read_values","arguments":{"key_contains":"io\/out"}}}`,
    plain: `{"jsonrpc":"2.0","id":11,${READ}{"key_contains":"io/out"}}}`,
    expect: LINE.io },
  { name: 'Python ensure_ascii: vision_read_snapshot',
    raw: String.raw`{"jsonrpc": "2.0", "id": 12, "method": "tools/call", "params": {"name": "vision_read_snapshot", "arguments": {"key_contains": "\u8bbe\u5907"}}}`,
    plain: '{"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"vision_read_snapshot","arguments":{"key_contains":"设备"}}}',
    expect: '已返回结构化本机快照；变量 1 项。' },
  { name: 'Go: U+2028 escaped',
    raw: String.raw`{"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"vision_read_values","arguments":{"key_contains":"行\u2028分"}}}`,
    plain: `{"jsonrpc":"2.0","id":13,${READ}{"key_contains":"行\u2028分"}}}`,
    expect: LINE.sep },
  { name: '.NET: a surrogate pair in upper case',
    raw: String.raw`{"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"vision_read_values","arguments":{"key_contains":"\uD83D\uDE00 \u6807"}}}`,
    plain: `{"jsonrpc":"2.0","id":14,${READ}{"key_contains":"😀 标"}}}`,
    expect: LINE.smile },
];

test('request lines from Python, .NET and Go writers get the answers of their UTF-8 twins', BOUNDED, async () => {
  await withSim({ scene: SCENE }, async (dir, sim) => {
    const input = WRITERS.map((c) => c.raw + '\n' + c.plain + '\n').join('');
    const { code, stdout, stderr } = await runVarnix(['--vision-dir', dir], input);
    assert.equal(code, 0);
    assert.equal(stderr, '');
    const answers = stdout.split('\n');
    assert.equal(answers.pop(), '');
    assert.equal(answers.length, WRITERS.length * 2);
    WRITERS.forEach((c, i) => {
      // The stamp moves between two snapshot calls; nothing else may differ.
      const [raw, plain] = [answers[2 * i], answers[2 * i + 1]]
        .map((line) => line.replace(/"snapshotStamp":\d+/, '"snapshotStamp":0'));
      assert.equal(raw, plain, c.name);
      const { id, result } = JSON.parse(plain);
      assert.equal(id, i + 1, c.name);
      assert.deepEqual(result.content, [{ type: 'text', text: c.expect }], c.name);
    });
    // Non-ASCII, "/" and <>&' go out as they are, never escaped.
    assert.ok(answers[19].includes("定位/检测 <主>\\n流程 1 / 算子 1：相机 & 光源 'L'"), answers[19]);
    const snapshot = JSON.parse(answers[23]).result.structuredContent;
    assert.equal(snapshot.project, SCENE.project);
    assert.deepEqual(snapshot.values,
      [{ key: '状态', label: '设备状态', kind: 'text', valid: true, writable: false, text: '正常' }]);
    assert.equal(sim.stderr(), '');
  });
});

// ---------------------------------------------------------------------------
// (c) A vision application whose JSON writer escapes every non-ASCII character.

test('snapshots with \\u escapes read the same as plain ones', BOUNDED, async () => {
  const requests = [
    callLine(1, 'vision_list_flows', {}),
    callLine(2, 'vision_read_values', {}),
    callLine(3, 'vision_read_values', { key_contains: '😀' }),
    callLine(4, 'vision_status', {}),
  ].join('\n') + '\n';
  const answers = {};
  for (const escaped of [false, true]) {
    await withSim({ scene: SCENE, simArgs: escaped ? ['--escape-unicode'] : [] }, async (dir, sim) => {
      const { stdout } = await runVarnix(['--vision-dir', dir], requests);
      answers[escaped] = stdout.split('\n').slice(0, 4).map((line) => JSON.parse(line).result);
      assert.equal(sim.stderr(), '');
    });
  }
  for (const escaped of [false, true]) {
    const [flows, values, smile, status] = answers[escaped];
    const which = escaped ? 'escaped' : 'plain';
    assert.deepEqual(flows.content, [{ type: 'text', text: SCENE_FLOWS }], which);
    assert.deepEqual(values.content, [{ type: 'text', text: SCENE_VALUES }], which);
    assert.deepEqual(smile.content, [{ type: 'text', text: LINE.smile }], which);
    assert.match(status.content[0].text,
      /^connected=true\ncontrol_enabled=false\nproject=线体 A<1>&'B'\nflows=1\nepoch=\d+\nstatus=等待视觉程序连接$/, which);
  }
});
