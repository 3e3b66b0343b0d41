// The start screen of the authoring window: the open project with its worlds, drafts and
// versions, the recent projects, and every error in plain words.
import { failureText, invoke, request } from "./native.js";

const root = document.getElementById("root");

const element = (tag, attributes = {}, ...children) => {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "class") node.className = value;
    else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else if (value === null) continue;
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  return node;
};

const errorBox = element("p", { class: "error", role: "alert", hidden: "" });
const showError = (failure) => {
  errorBox.textContent = failureText(failure);
  errorBox.hidden = false;
};
const clearError = () => {
  errorBox.hidden = true;
  errorBox.textContent = "";
};

const list = (items, render, empty) =>
  items.length === 0 ? element("p", { class: "empty" }, empty) : element("ul", {}, ...items.map((item) => element("li", {}, ...render(item))));

const projectSection = async (project) => {
  const section = element("section", { class: "project" }, element("h2", {}, project.name ?? "ワールド"), element("p", { class: "path" }, project.path));
  let worlds = [];
  try {
    const listed = await request("GET", "/api/worlds");
    worlds = Array.isArray(listed) ? listed : Array.isArray(listed?.worlds) ? listed.worlds : [];
  } catch (failure) {
    showError(failure);
  }
  section.append(
    element("h3", {}, "ワールド"),
    list(worlds, (world) => [world.name ?? world.id], "ワールドがありません。"),
    element("h3", {}, "下書き"),
    list(project.drafts ?? [], (draft) => [draft.name ?? draft.id, element("span", { class: "meta" }, ` 版 ${draft.draft_revision}`)], "下書きがありません。"),
    element("h3", {}, "保存したバージョン"),
    list(project.versions ?? [], (version) => [version.name ?? version.id], "保存したバージョンはありません。"),
  );
  return section;
};

// Runs a command that changes the open project, then draws the screen again.
const act = async (name, args) => {
  clearError();
  try {
    await invoke(name, args);
  } catch (failure) {
    showError(failure);
    return;
  }
  await render();
};

const newProjectForm = () => {
  const name = element("input", { type: "text", maxlength: "120", placeholder: "新しいワールドの名前", "aria-label": "新しいワールドの名前" });
  return element(
    "form",
    { class: "new-project", onsubmit: (event) => { event.preventDefault(); act("desktop_new_project", { name: name.value }); } },
    name,
    element("button", { type: "submit" }, "新しく作る…"),
  );
};

const recentSection = (recent) =>
  element(
    "section",
    { class: "recent" },
    element("h2", {}, "最近のプロジェクト"),
    element("button", { type: "button", class: "primary", onclick: () => act("desktop_open_project") }, "フォルダを開く…"),
    newProjectForm(),
    list(
      recent,
      (entry) => [
        element("span", { class: "name" }, entry.name),
        element("span", { class: entry.available ? "meta" : "meta missing" }, entry.available ? ` ${entry.path}` : ` ${entry.path}（見つかりません）`),
        element("span", { class: "actions" },
          element("button", { type: "button", disabled: entry.available ? null : "", onclick: () => act("desktop_open_project", { projectPath: entry.path }) }, "開く"),
          element("button", { type: "button", onclick: () => act("desktop_forget_project", { projectPath: entry.path }) }, "一覧から外す"),
        ),
      ],
      "最近開いたプロジェクトはありません。",
    ),
  );

export const render = async () => {
  clearError();
  const header = element("header", {}, element("h1", {}, "ヴォルナケル — ワールド制作"));
  const main = element("main", {});
  root.replaceChildren(header, errorBox, main);
  let status;
  try {
    status = await invoke("desktop_status");
  } catch (failure) {
    showError(failure);
    return null;
  }
  main.append(
    status.project ? await projectSection(status.project) : element("section", { class: "project none" }, element("h2", {}, "プロジェクト"), element("p", {}, "制作フォルダを開いてください。")),
    recentSection(status.recent_projects ?? []),
    element("p", { class: "web" }, status.web_configured ? "Web版のログイン情報があります。" : "Web版にはログインしていません。"),
  );
  document.body.dataset.ready = "true";
  return status;
};

window.vornakelDesktop = { render };
render();
