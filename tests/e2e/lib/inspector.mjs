// The MCP Inspector's command-line client, run from this package's node_modules
// (never fetched): one method per run, against a varnix it starts itself.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const packageDir = join(here, '..', 'node_modules', '@modelcontextprotocol', 'inspector');
const launcher = join(packageDir,
  JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8')).bin['mcp-inspector']);

// Runs `inspector --cli <serverCommand...> <cliArgs...>` with the same node that
// runs the tests; resolves to { code, stdout, stderr }, killing it after `timeoutMs`.
export function runInspector(serverCommand, cliArgs, timeoutMs = 30000) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(process.execPath, [launcher, '--cli', ...serverCommand, ...cliArgs], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('error', (error) => { clearTimeout(timer); reject(error); });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolvePromise({
        code: signal ? signal : code,
        stdout: Buffer.concat(out).toString('utf8'),
        stderr: Buffer.concat(err).toString('utf8'),
      });
    });
  });
}
