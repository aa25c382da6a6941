// Starts the project's development server, which answers every request from the compiled
// asset table exactly as the program does, so the page tests see the very bytes, paths and
// media types that the program serves.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const servePath =
  process.env.TESSIVO_SERVE || fileURLToPath(new URL('../../build/tessivo-serve', import.meta.url));

// Resolves to { url, close } once the server has printed the page's address, its first line.
export function startServer() {
  const child = spawn(servePath, [], {
    env: { ...process.env, PORT: '0' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const url = new Promise((resolve, reject) => {
    child.once('error', (err) => reject(new Error(`cannot start ${servePath}: ${err.message}`)));
    exited.then((code) => reject(new Error(`${servePath} ended (${code}) before printing its address`)));
    // Later lines are read and dropped, so the server never blocks on a full pipe.
    createInterface({ input: child.stdout }).once('line', (line) => resolve(line.trim()));
  });
  return url.then(
    (address) => ({
      url: address,
      async close() {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
        await exited;
      },
    }),
    (err) => {
      child.kill('SIGKILL');
      throw err;
    },
  );
}
