// AI-application settings: for each application, the entry of this program's MCP server that
// would be written (and where), then the write itself, tied to the preview by its revision.
import * as native from "../native/adapter.js";
import { button, h } from "../ui/dom.js";
import { fill, section, workLine } from "./work.js";

const clients = [
  ["claude_code", "Claude Code"],
  ["claude_desktop", "Claude Desktop"],
  ["codex", "Codex"],
  ["antigravity", "Antigravity"],
  ["other", "そのほかのアプリ"],
];
const stateText = {
  ready: "この内容を書き込めます。",
  configured: "設定済みです。",
  replace: "別の内容が設定されています。置き換えられます。",
  manual: "手動で設定してください。次の内容をアプリの設定に加えます。",
  blocked: "このファイルには書き込めません。",
};

export const aiSettingsService = (status) => {
  const line = workLine("mcp");
  const project = status.project;
  const client = h("select", { id: "mcp-client", "aria-label": "AIアプリ" }, clients.map(([value, label]) => h("option", { value }, label)));
  const scope = h("select", { id: "mcp-scope", "aria-label": "対象" },
    project ? h("option", { value: "project" }, "このプロジェクト") : null,
    h("option", { value: "registered" }, "登録したすべてのプロジェクト"));
  const result = h("div", { class: "mcp-result", id: "mcp-result" });
  let preview = null;

  const request = (action) => {
    const body = { client: client.value, action, scope: scope.value };
    if (project) {
      body.projectId = project.id;
      body.projectPath = project.path;
    }
    if (action !== "preview") body.revision = preview?.revision ?? null;
    return body;
  };
  const draw = (reply, written) => {
    preview = reply;
    result.dataset.state = reply.state;
    const write = reply.state === "ready" || reply.state === "replace";
    fill(result,
      h("p", { class: "mcp-state", id: "mcp-state" }, written ? "書き込みました。" : stateText[reply.state] ?? reply.state),
      reply.message ? h("p", { class: reply.state === "blocked" ? "service-error" : "meta", id: "mcp-message" }, reply.message) : null,
      reply.path ? h("p", { class: "meta" }, "書き込むファイル: ", h("code", { id: "mcp-path" }, reply.path)) : null,
      h("pre", { class: "mcp-config", id: "mcp-config" }, reply.config),
      write && !written ? button(reply.state === "replace" ? "置き換える" : "書き込む", () => install(reply.state === "replace" ? "replace" : "install"),
        { primary: true, id: "mcp-install" }) : null);
  };
  const show = async () => {
    line.progress(undefined, "設定内容を確認しています…");
    const answer = await line.run("mcp_config", "設定内容を確認できません", () => native.mcpConfig(request("preview")));
    line.progress(null, "");
    if (answer.ok) draw(answer.value, false);
    else fill(result);
  };
  const install = async (action) => {
    line.progress(undefined, "設定を書き込んでいます…");
    const answer = await line.run("mcp_config", "設定を書き込めません", () => native.mcpConfig(request(action)));
    line.progress(null, "");
    if (answer.ok) {
      draw(answer.value, answer.value.state === "configured");
      line.say("AIアプリの設定を書き込みました。AIアプリを起動し直すと使えます。");
    }
  };
  client.addEventListener("change", show);
  scope.addEventListener("change", show);
  const element = section("service-mcp", "AIアプリの設定",
    h("p", { class: "meta" }, "AIアプリからこのツールのMCPサーバーを使えるように、アプリの設定ファイルに登録します。書き込む前に内容を確認できます。"),
    h("div", { class: "row" }, client, scope, button("内容を確認", show, { quiet: true, id: "mcp-preview" })),
    result, line.element);
  show();
  return element;
};
