// The server's lines on stdin and stdout, byte for byte, without a vision application.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { runVarnix, freshVisionDir } from './lib/programs.mjs';
import { removeVisionObjects } from './lib/shared_memory.mjs';

const dir = freshVisionDir();
const serve = (input, extra = []) => runVarnix(['--vision-dir', dir, ...extra], input);

const INITIALIZE_RESULT =
  '{"protocolVersion":"2025-03-26","capabilities":{"tools":{}},' +
  '"serverInfo":{"name":"lumetra-local","version":"0.4.73"},' +
  '"instructions":"本机 Lumetra MCP；默认只读。控制工具必须以 --enable-control 启动，并在每次调用传 confirm=true。"}';

const EMPTY_SCHEMA = '{"type":"object","properties":{}}';
const VALUES_SCHEMA =
  '{"type":"object","properties":{"key_contains":{"type":"string"},' +
  '"limit":{"type":"number","minimum":1,"maximum":1000}}}';
const IMAGE_SCHEMA =
  '{"type":"object","properties":{"flow":{"type":"number","minimum":1},' +
  '"node":{"type":"number","minimum":0}},"required":["flow","node"]}';
const FLOW_SCHEMA =
  '{"type":"object","properties":{"flow":{"type":"number","minimum":0},' +
  '"confirm":{"type":"boolean"}},"required":["confirm"]}';
const WRITE_SCHEMA =
  '{"type":"object","properties":{"key":{"type":"string","minLength":1},' +
  '"value":{"type":"number"},"confirm":{"type":"boolean"}},"required":["key","value","confirm"]}';
const TOOLS = [
  ['vision_status', '读取本机 Lumetra 连接状态、工程名、流程数和最新周期。只读。', EMPTY_SCHEMA],
  ['vision_list_flows', '列出当前视觉工程中的流程及算子实时图来源。只读。', EMPTY_SCHEMA],
  ['vision_read_values', '读取当前工程的实时结果和算子输出；可用 key_contains 按关键字过滤。只读。', VALUES_SCHEMA],
  ['vision_read_snapshot', '返回供其它软件稳定解析的结构化本机快照：版本、工程、流程图来源和实时变量。只读，不含图像像素。', VALUES_SCHEMA],
  ['vision_get_image', '读取指定流程/算子的最新实时图，返回 PNG data URL。只读。', IMAGE_SCHEMA],
  ['vision_run_once', '执行一次指定流程。必须以 --enable-control 启动服务，并传 confirm=true。', FLOW_SCHEMA],
  ['vision_start', '连续启动指定流程或 flow=0 的全部已使能流程。必须以 --enable-control 启动，并传 confirm=true。', FLOW_SCHEMA],
  ['vision_stop', '停止指定流程或 flow=0 的全部已使能流程。必须以 --enable-control 启动，并传 confirm=true。', FLOW_SCHEMA],
  ['vision_write_parameter', '写入一个允许 HMI 修改的数值参数。必须以 --enable-control 启动，并传 confirm=true。不会提供相机 IO 手动输出。', WRITE_SCHEMA],
];
const CATALOGUE =
  '{"tools":[' +
  TOOLS.map(([n, d, s]) => `{"name":"${n}","description":"${d}","inputSchema":${s}}`).join(',') +
  ']}';

const result = (id, r) => `{"jsonrpc":"2.0","id":${id},"result":${r}}\n`;
const error = (id, code, message) =>
  `{"jsonrpc":"2.0","id":${id},"error":{"code":${code},"message":"${message}"}}\n`;

test('handshake, catalogue and ping', async () => {
  const { code, stdout, stderr } = await serve(
    '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}\n' +
    '{"jsonrpc":"2.0","method":"notifications/initialized"}\n' +
    '{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}}\n' +
    '{"jsonrpc":"2.0","id":"p","method":"ping"}\n');
  assert.equal(code, 0);
  assert.equal(stderr, '');
  assert.equal(stdout, result(0, INITIALIZE_RESULT) + result(1, CATALOGUE) + result('"p"', '{}'));
});

test('protocol errors and id echo', async () => {
  const { stdout } = await serve(
    '{}\n' +
    '{"id":7,"method":""}\n' +
    '{"id":"a\\"b","method":"Initialize"}\n' +
    '{"jsonrpc":"2.0","method":"notifications/cancelled","params":{}}\n' +
    '{"id":5,"method":"notifications/initialized"}\n' +
    'not json\n' +
    '{"id":1234567,"method":"tools/call"}\n' +
    '{"id":8,"method":"tools/call","params":{"name":"VISION_STATUS","arguments":{}}}\n');
  const lines = stdout.split('\n');
  assert.equal(lines[0] + '\n', error('null', -32600, '缺少 method'));
  assert.equal(lines[1] + '\n', error(7, -32600, '缺少 method'));
  assert.equal(lines[2] + '\n', error('"a\\"b"', -32601, '未支持的方法：Initialize'));
  // notifications/cancelled has no id: a notification, never answered.
  assert.match(lines[3], /^\{"jsonrpc":"2.0","id":null,"error":\{"code":-32700,"message":".+"\}\}$/);
  assert.equal(lines[4] + '\n',
    result(1234567, '{"content":[{"type":"text","text":"未知工具："}],"isError":true}'));
  assert.equal(lines[5] + '\n',
    result(8, '{"content":[{"type":"text","text":"未知工具：VISION_STATUS"}],"isError":true}'));
  assert.equal(lines.length, 7);
});

test('line endings: CRLF, lone CR, blank, whitespace, no final line feed', async () => {
  const ping = (id) => `{"id":${id},"method":"ping"}`;
  const { stdout } = await serve(`${ping(1)}\r\n\r\n\n   \n${ping(2)}\n${ping(3)}`);
  const jsonError = stdout.split('\n')[1];
  assert.match(jsonError, /^\{"jsonrpc":"2.0","id":null,"error":\{"code":-32700,/);
  assert.equal(stdout, result(1, '{}') + jsonError + '\n' + result(2, '{}') + result(3, '{}'));
});

test('empty input: no output, exit 0', async () => {
  const { code, stdout, stderr } = await serve('');
  assert.equal(code, 0);
  assert.equal(stdout, '');
  assert.equal(stderr, '');
});

test('--help prints the usage line, then one line per option, on stderr only', async () => {
  for (const args of [['--help'], ['--enable-control', '--help', '--vision-dir']]) {
    const { code, stdout, stderr } = await runVarnix(args, '{"id":1,"method":"ping"}\n');
    assert.equal(code, 0);
    assert.equal(stdout, '');
    const lines = stderr.split('\n');
    assert.equal(lines[0], 'Varnix --vision-dir <Lumetra directory> [--enable-control]');
    assert.equal(lines.at(-1), '');  // ends with a line feed
    const options = lines.slice(1, -1).map((line) => line.trim().split(' ')[0]);
    assert.deepEqual(options, [
      '--vision-dir', '--enable-control', '--image-content', '--image-max-edge', '--image-format',
      '--tool-hints', '--exact-numbers', '--trends', '--prompts', '--resources', '--recommended',
      '--audit-log', '--human-approval', '--verify-audit', '--check', '--version', '--help',
    ]);
  }
});

test('--version prints the version on stdout and exits 0', async () => {
  for (const args of [['--version'], ['--enable-control', '--version', '--help']]) {
    const { code, stdout, stderr } = await runVarnix(args, '{"id":1,"method":"ping"}\n');
    assert.equal(code, 0);
    assert.equal(stdout, 'varnix 0.4.73\n');
    assert.equal(stderr, '');
  }
});

test('--vision-dir consumes the next argument, even --enable-control', async () => {
  after(() => removeVisionObjects('--enable-control'));
  const call = '{"id":1,"method":"tools/call","params":{"name":"vision_status"}}\n';
  const { stdout } = await runVarnix(['--vision-dir', '--enable-control'], call);
  assert.match(stdout, /control_enabled=false/);
  const enabled = await runVarnix(['--vision-dir', dir, '--enable-control', '--vision-dir'], call);
  assert.match(enabled.stdout, /connected=false\\ncontrol_enabled=true\\nproject=\(none\)\\nflows=0\\nepoch=0\\nstatus=视觉连接已断开，旧数据不可用于控制"\}\],"isError":true\}\}\n$/);
});

test('start-up slips are warned on stderr, one line each; stdout stays the protocol', async () => {
  const ping = '{"id":1,"method":"ping"}\n';
  const { code, stdout, stderr } = await serve(ping, ['--enable_control', '--verbose', '--vision-dir']);
  assert.equal(code, 0);
  assert.equal(stdout, '{"jsonrpc":"2.0","id":1,"result":{}}\n');
  assert.equal(stderr,
    'varnix: 未知选项 --enable_control，已忽略；是否要写 --enable-control？\n' +
    'varnix: 未知选项 --verbose，已忽略\n' +
    'varnix: --vision-dir 缺少目录，已忽略\n');
  // Ignored, the misspelt switch enables nothing.
  const call = '{"id":2,"method":"tools/call","params":{"name":"vision_stop","arguments":{"confirm":true}}}\n';
  const stop = await serve(call, ['--enable_control']);
  assert.match(stop.stdout, /控制接口默认关闭/);

  const { stdout: report, stderr: none } = await runVarnix(['--check', '--vision-dir', `${dir}/missing`], '');
  assert.equal(none, '');
  assert.ok(report.includes(`vision directory: ${dir}/missing (does not exist)\n`), report);
});
