// The MCP server driven by the official TypeScript SDK client over stdio: initialize, the tool
// lists of both catalogs (each input schema compiled by an independent JSON Schema validator), a schema document,
// the guide resource and a first tool call. argv[2] is the vornakel binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { connect as connectTo, temporaryWorkspace } from './mcp_client.mjs';

const require = createRequire(import.meta.url);
const Ajv = require('ajv').default;

const bin = process.argv[2];
const folders = temporaryWorkspace('vornakel-mcp-sdk-');
const { workspace } = folders;
const connect = (args) => connectTo(bin, folders, args);

const toolNames = [
  'get_authoring_guide', 'get_schema', 'get_project', 'list_projects', 'open_project', 'create_project',
  'get_world', 'get_draft', 'get_version', 'create_draft', 'delete_draft', 'delete_version', 'prepare_draft',
  'create_working_draft', 'edit_draft', 'save_draft', 'draft_history', 'draft_lease', 'validate_document',
  'preview_automation', 'list_assets', 'get_asset_policy', 'upload_asset', 'save_version', 'export_zip',
  'arrange_objects', 'render_scene',
];

function compileAll(tools) {
  const ajv = new Ajv({ strict: true, allErrors: true });
  return Object.fromEntries(tools.map((tool) => [tool.name, ajv.compile(tool.inputSchema)]));
}

test('initialize, tool catalog and guide in workspace mode', async () => {
  const client = await connect(['--workspace', workspace]);
  try {
    assert.deepEqual(client.getServerVersion(), { name: 'vornakel-local', version: '0.1.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {}, resources: {} });
    const instructions = client.getInstructions();
    assert.ok(instructions.startsWith('# ヴォルナケル ローカル制作 MCP\n'));
    assert.equal(instructions.split('\n').length, 13); // twelve lines, each with its line feed

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), toolNames.filter((n) => n !== 'list_projects'));
    const validate = compileAll(tools);
    const cases = [
      ['delete_version', { version_id: 'v1', operation_id: 'op', confirm: true }, true],
      ['delete_version', { version_id: 'v1', operation_id: 'op', confirm: false }, false],
      ['get_draft', { draft_id: 'draft_a-1.b' }, true],
      ['get_draft', { draft_id: 'a b' }, false],
      ['get_draft', { draft_id: 'x'.repeat(201) }, false],
      ['get_draft', { draft_id: 'd', extra: 1 }, false],
      ['edit_draft', { draft_id: 'd', operation_id: 'o', operations: [], preconditions: [] }, false],
      ['edit_draft', { draft_id: 'd', operation_id: 'o', operations: [{ any: 1 }], preconditions: [] }, true],
      ['edit_draft', { draft_id: 'd', operation_id: 'o', operations: [{}],
        preconditions: [{ entity_type: 'object', entity_id: 'o1', revision: 0, more: 1 }] }, false],
      ['draft_lease', { draft_id: 'd', operation_id: 'o', action: 'acquire', object_ids: ['a', 'a'] }, true],
      ['draft_lease', { draft_id: 'd', operation_id: 'o', action: 'acquire',
        resource_ids: [{ collection: 'lua_scripts', id: 's', note: 'open' }] }, true],
      ['arrange_objects', { draft_id: 'd', draft_revision: 1, operation_id: 'o', mode: 'align', object_ids: ['a', 'a'] }, false],
      ['render_scene', { draft_id: 'd', draft_revision: 0, width: 2048, height: 256 }, true],
      ['render_scene', { draft_id: 'd', draft_revision: 0, width: 2049 }, false],
      ['render_scene', { draft_id: 'd', draft_revision: 0, camera: { fov: 50, zoom: 2 } }, false],
      ['upload_asset', { relative_path: 'a.glb', name: 'n', kind: 'gltf_dependency', mime_type: 'model/gltf-binary' }, false],
    ];
    for (const [name, args, ok] of cases) assert.equal(validate[name](args), ok, `${name} ${JSON.stringify(args)}`);

    const { resources } = await client.listResources();
    assert.deepEqual(resources, [{ uri: 'vornakel-local://guide', name: 'ローカル制作ガイド', mimeType: 'text/markdown' }]);
    const { contents } = await client.readResource({ uri: 'vornakel-local://guide' });
    assert.equal(contents.length, 1);
    assert.equal(contents[0].mimeType, 'text/markdown');
    assert.ok(contents[0].text.startsWith(instructions + '\n\n'));

    const guide = await client.callTool({ name: 'get_authoring_guide', arguments: {} });
    assert.equal(guide.isError, undefined);
    assert.equal(guide.structuredContent.result.guide, contents[0].text);
    assert.deepEqual(JSON.parse(guide.content[0].text), guide.structuredContent.result);

    const schema = await client.callTool({ name: 'get_schema', arguments: { name: 'world-document' } });
    assert.equal(schema.structuredContent.result.name, 'world-document');
    assert.equal(schema.structuredContent.result.schema.$schema, 'https://json-schema.org/draft/2020-12/schema');

    const refused = await client.callTool({ name: 'open_project', arguments: { relative_path: '../outside' } });
    assert.equal(refused.isError, true);
    assert.deepEqual(refused.structuredContent,
      { ok: false, error: { code: 'unsafe_path', message: '許可フォルダ内の通常の相対パスを指定してください。' } });
  } finally {
    await client.close();
  }
});

test('registered mode offers list_projects', async () => {
  const client = await connect(['--registered']);
  try {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), toolNames);
    compileAll(tools);
    const listed = await client.callTool({ name: 'list_projects', arguments: {} });
    assert.deepEqual(listed.structuredContent, { ok: true, result: { projects: [] } });
  } finally {
    await client.close();
  }
});
