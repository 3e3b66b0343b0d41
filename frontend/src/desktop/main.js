// The authoring window: the start page, the project page and the draft editor under one
// header, with the status line at the foot. The window opens on the editor of the active
// draft when a project is open, and on the start page otherwise.
import * as native from "../native/adapter.js";
import { Editor } from "../editor/editor.js";
import { h, showClippedTextOnHover } from "../ui/dom.js";
import { clearError, noticeElements, showError, showStatus, statusElements } from "../ui/notices.js";
import { projectPage } from "./project_page.js";
import { servicesPage } from "../services/services_page.js";
import { startPage } from "./start_page.js";

const root = document.getElementById("root");
const content = h("main", { class: "content" });
const tabs = { start: "スタート", project: "プロジェクト", editor: "編集", services: "サービス" };
const nav = h("nav", { class: "tabs", "aria-label": "画面" });
const header = h("header", { class: "app-header" }, h("h1", {}, "ヴォルナケル — ワールド制作"), nav);
root.replaceChildren(header, ...noticeElements(), content, h("footer", { class: "status-bar" }, ...statusElements()));
showClippedTextOnHover(document);

let view = null;
let editor = null;
let status = null;
let trial = null;

// The trial's code is loaded the first time a trial starts.
const openTrial = async (draftRevision) => {
  const { worldId, draftId } = editor.session;
  editor.close();
  delete document.body.dataset.editorReady;
  document.body.dataset.view = "trial";
  try {
    const { LocalTrial } = await import("../preview/local_trial.js");
    trial = new LocalTrial({ worldId, draftId, onLeave: () => { trial = null; show("editor"); },
      notices: { showError, showStatus, clearError } });
    content.replaceChildren(trial.element);
    window.vornakelTrial = trial;
    await trial.open(draftRevision);
  } catch (failure) {
    const failed = trial;
    trial = null;
    await failed?.leave(false);
    showError(failure, "試遊を始められません");
    show("editor");
  }
};

const drawTabs = () => {
  nav.replaceChildren(...Object.entries(tabs).map(([key, label]) => h("button", {
    type: "button", class: key === view ? "tab active" : "tab", id: `tab-${key}`,
    disabled: key !== "start" && key !== "services" && !status?.project ? true : null,
    onclick: () => {
      clearError();
      show(key);
    },
  }, label)));
};

const openDraft = async (draftId) => {
  editor?.close();
  editor = new Editor({ worldId: status.project.id, draftId, onLeave: () => show("project"), onTrial: openTrial });
  view = "editor";
  drawTabs();
  content.replaceChildren(editor.element);
  document.body.dataset.view = "editor";
  try {
    await editor.open();
    window.vornakelEditor = editor;
    document.body.dataset.editorReady = "true";
  } catch (failure) {
    showError(failure, "下書きを開けません");
  }
};

const show = async (next, draftId) => {
  delete document.body.dataset.editorReady;
  if (trial) {
    const ending = trial;
    trial = null;
    await ending.leave(false);
  }
  try {
    status = await native.status();
  } catch (failure) {
    showError(failure);
    return;
  }
  if (next !== "start" && next !== "services" && !status.project) next = "start";
  if (next === "editor") {
    const drafts = status.project.drafts ?? [];
    const kept = editor && editor.session.worldId === status.project.id && drafts.some((d) => d.id === editor.session.draftId) ? editor.session.draftId : null;
    const id = draftId ?? kept ?? drafts[0]?.id;
    if (id && editor && id === editor.session.draftId && editor.session.worldId === status.project.id) {
      view = "editor";
      drawTabs();
      if (content.firstChild !== editor.element) {
        content.replaceChildren(editor.element);
        editor.session.startFollowing();
        document.addEventListener("keydown", editor.keys);
        editor.session.reread("return").catch((failure) => showError(failure));
      }
      document.body.dataset.view = "editor";
      document.body.dataset.editorReady = "true";
      return;
    }
    if (id) return openDraft(id);
    next = "project";
  }
  editor?.close();
  view = next;
  drawTabs();
  document.body.dataset.view = next;
  const options = { reload: (again) => show(again ?? view), openDraft };
  try {
    content.replaceChildren(next === "start" ? startPage(status, options) : next === "services" ? servicesPage(status, options) : await projectPage(status, options));
  } catch (failure) {
    showError(failure);
  }
  document.body.dataset.ready = "true";
};

window.vornakelDesktop = { show };
await show("editor");
document.body.dataset.ready = "true";
