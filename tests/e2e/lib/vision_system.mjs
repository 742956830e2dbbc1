// One test's world: a lumetra-sim on a fresh vision directory and a varnix on the
// same directory, driven by the official TypeScript SDK client over stdio.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { freshVisionDir, startSim, varnixPath, sleep, withTimeout } from './programs.mjs';
import { removeVisionDir } from './shared_memory.mjs';

// Starts varnix on `visionDir` and connects an SDK client to it (initialize and
// the initialized notification). varnix's standard error is collected. The
// client declares `capabilities` (none by default).
export async function connectVarnix(visionDir, extraArgs = [], capabilities = undefined) {
  const transport = new StdioClientTransport({
    command: varnixPath,
    args: ['--vision-dir', visionDir, ...extraArgs],
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name: 'varnix-e2e', version: '1.0.0' },
    capabilities ? { capabilities } : undefined);
  await withTimeout(client.connect(transport), 10000, 'MCP initialize');
  return { client, stderr: () => stderr };
}

// Runs `body({ dir, sim, client, varnixStderr })` with a ready simulator and a
// connected client; everything is stopped and removed afterwards, whatever happens.
export async function withVisionSystem({ varnixArgs = [], simArgs = [] } = {}, body) {
  const dir = freshVisionDir();
  const sim = startSim(dir, simArgs);
  let varnix;
  try {
    await sim.ready();
    varnix = await connectVarnix(dir, varnixArgs);
    await body({ dir, sim, client: varnix.client, varnixStderr: varnix.stderr });
  } finally {
    if (varnix) await varnix.client.close();
    await sim.stop();
    removeVisionDir(dir);
  }
}

// Calls a tool and returns its one text item and error flag.
export async function callText(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  if (result.content.length !== 1 || result.content[0].type !== 'text') {
    throw new Error(`${name}: expected one text item, got ${JSON.stringify(result.content)}`);
  }
  return { text: result.content[0].text, isError: result.isError === true, result };
}

// Calls `attempt` until it returns something other than undefined, at most
// `timeoutMs`, pausing `pauseMs` between calls; throws with `what` otherwise.
export async function eventually(attempt, { timeoutMs = 3000, pauseMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await attempt();
    if (last !== undefined) return last;
    if (Date.now() >= deadline) throw new Error(`${what} not reached within ${timeoutMs} ms`);
    await sleep(pauseMs);
  }
}

// Sends a control line and gives the simulator two of its 50 ms steps to take it,
// so that a request written afterwards is read under the new setting.
export async function sendToSim(sim, line) {
  sim.send(line);
  await sleep(120);
}
