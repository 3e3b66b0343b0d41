// What the MCP end-to-end tests share: a throw-away workspace with its own home and data
// folders (never the real user's), a connection of the official SDK client over stdio, and a
// tool call that reads the structured answer.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export function temporaryWorkspace(prefix) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
  const workspace = path.join(tmp, 'ws');
  fs.mkdirSync(workspace);
  fs.mkdirSync(path.join(tmp, 'home'));
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: path.join(tmp, 'home'),
    XDG_DATA_HOME: path.join(tmp, 'data'),
    XDG_CONFIG_HOME: path.join(tmp, 'config'),
  };
  return { workspace, env };
}

// In workspace mode unless other arguments are given.
export async function connect(bin, { workspace, env }, args = ['--workspace', workspace]) {
  const transport = new StdioClientTransport({ command: bin, args: ['--mcp', ...args], env, stderr: 'pipe' });
  const client = new Client({ name: 'vornakel-e2e', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

// A tool may take long on a loaded machine (a capture has 90 seconds of its own): a call waits
// past that rather than the client's default minute.
export const toolCallOptions = { timeout: 120_000 };

// The tool's structured answer; its one text content says the same.
export async function call(client, name, args) {
  const answer = await client.callTool({ name, arguments: args }, undefined, toolCallOptions);
  assert.equal(answer.content.length, 1);
  assert.deepEqual(JSON.parse(answer.content[0].text),
    answer.isError ? answer.structuredContent : answer.structuredContent.result);
  return answer.structuredContent;
}

export async function ok(client, name, args) {
  const answer = await call(client, name, args);
  assert.equal(answer.ok, true, `${name}: ${JSON.stringify(answer.error)}`);
  return answer.result;
}
