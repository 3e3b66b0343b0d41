// The draft editor: the 3D view with its toolbar, the object tree with the add menu and the
// scene switcher, the inspector, the validation panel and the asset library, around one
// DraftSession. Each user action is one draft command; the view shows what the draft holds,
// drawn whole when the draft was read whole and else only for the entities an answer names.
import { THREE } from "../scene/index.js";
import { failureParts, isConflict } from "../native/shared.js";
import { AssetPanel } from "../assets/panel.js";
import { PrefabPanel } from "../libraries/prefab_panel.js";
import { prefabPlacement } from "../libraries/prefab_placement.js";
import { ScenePanel } from "../libraries/scene_panel.js";
import { libraryScenePlacement } from "../libraries/scene_placement.js";
import { AvatarSetPanel } from "../libraries/avatar_set_panel.js";
import { foldersChanged } from "../libraries/folders.js";
import { button, h, newOperationId } from "../ui/dom.js";
import { confirmInPage } from "../ui/confirm.js";
import { pickObjectInPage } from "./object_picker.js";
import { showError, showStatus, clearError } from "../ui/notices.js";
import { DraftSession } from "./draft_session.js";
import { Inspector } from "./inspector.js";
import { ObjectTree, childrenByParent, isShown, isWithin, moveOperations } from "./tree.js";
import { ValidationPanel, objectAssetProblems, problemsOf } from "./validation_panel.js";
import { Viewport } from "./viewport.js";
import { WorldSections } from "../world/index.js";
import { scenesInOrder } from "../world/form.js";

const shortId = () => newOperationId().replaceAll("-", "").slice(0, 12);

const visible = { render_enabled: true, audience: { scope: "all" } };
const primitive = (name, shape, size, color) => ({
  name, kind: "mesh",
  components: {
    geometry: { primitive: shape, size },
    material: { preset: "pbr", parameters: { base_color: color } },
    collision: { enabled: true, shape: shape === "sphere" ? "sphere" : "box" },
    physics: { body_type: "static" },
    visibility: visible,
    interaction: { grabbable: false, usable: false },
  },
});
const addable = {
  box: () => primitive("箱", "box", [1, 1, 1], "#c8a165"),
  sphere: () => primitive("球", "sphere", [1, 1, 1], "#6fa8dc"),
  cylinder: () => primitive("円柱", "cylinder", [1, 1, 1], "#93c47d"),
  plane: () => primitive("平面", "plane", [4, 1, 4], "#999999"),
  light: () => ({ name: "ライト", kind: "light", components: { light: { type: "point", color: "#ffffff", intensity: 1, range: 10 } } }),
  spawn: () => ({ name: "開始地点", kind: "spawn" }),
  // A box that is walked through, not into: the session sees who enters and leaves it.
  area: () => ({ name: "エリア", kind: "trigger", components: { collision: { enabled: true, is_trigger: true, shape: "box", size: [2, 2, 2] } } }),
  group: () => ({ name: "グループ", kind: "group" }),
};
const addLabels = { box: "箱", sphere: "球", cylinder: "円柱", plane: "平面", light: "ライト", spawn: "開始地点", area: "エリア", group: "グループ" };

// Answers of the check that are the draft's own problems; others (the lock held elsewhere, an
// unreadable folder) mean the check could not run.
const notRuleProblems = new Set(["conflict", "io_error", "not_found", "unsupported_local_operation"]);
const ruleProblem = (failure) => {
  const { code, message } = failureParts(failure);
  return code && !notRuleProblems.has(code) ? message : null;
};

export class Editor {
  constructor({ worldId, draftId, onLeave, onTrial }) {
    this.session = new DraftSession(worldId, draftId);
    this.selection = [];
    this.sceneId = null;
    this.onLeave = onLeave;
    this.onTrial = onTrial;
    this.viewport = new Viewport({ onSelect: (ids) => this.select(ids), onTransform: (id, transform) => this.transform(id, transform),
      onFirstFrame: () => this.inspector.prepare(this.session.document) });
    this.tree = new ObjectTree({
      onSelect: (ids) => this.select(ids, { reveal: false }), onMove: (moved, target, place) => this.move(moved, target, place),
      onRename: (id, name) => this.rename(id, name), onShown: (id, shown) => this.setShown(id, shown), menuOf: (id) => this.menuOf(id),
    });
    this.inspector = new Inspector({ onEdit: (operations, touched, { what, retry } = {}) => this.edit(operations, touched, what, retry), assets: () => this.session.draft?.assets });
    this.validation = new ValidationPanel({ onSelect: (ids) => this.select(ids), onCheck: () => this.check() });
    this.assets = new AssetPanel({ onPlace: (asset) => this.placeModel(asset), onChanged: () => {
      this.session.reread("assets").catch(() => {});
      this.avatarSets.refresh().catch(() => {});
    } });
    this.libraries = new PrefabPanel({ draft: () => this.session, selection: () => this.topmostSelected(), onSelect: (ids) => this.select(ids), onPlace: (prefab) => this.placePrefab(prefab) });
    this.avatarSets = new AvatarSetPanel();
    this.sceneLibrary = new ScenePanel({ draft: () => this.session, sceneId: () => this.sceneId, onPlaced: (placed, how) => this.placeScene(placed, how) });
    this.sceneSelect = h("select", { "aria-label": "シーン", class: "scene-switcher", onchange: (event) => this.showScene(event.target.value || null) });
    this.world = new WorldSections({ session: this.session, editor: { sceneId: () => this.sceneId, showScene: (id) => this.showScene(id),
      select: (ids) => this.select(ids), place: (fields, what) => this.place(fields, what) } });
    // The rule problems the last check found, and each object's asset problems.
    this.ruleProblems = [];
    this.assetProblems = new Map();
    this.title = h("span", { class: "draft-title" });
    this.revisionNote = h("span", { class: "meta revision" });
    this.element = this.layout();
    this.session.onChange((change) => this.changed(change));
    this.keys = (event) => this.keyDown(event);
    this.refolder = () => {
      for (const panel of [this.assets, this.libraries, this.sceneLibrary, this.avatarSets]) panel.refresh().catch(() => {});
    };
  }

  layout() {
    const modes = [["translate", "Move", "移動 (W)"], ["rotate", "RotateCw", "回転 (E)"], ["scale", "Scaling", "拡大縮小 (R)"]];
    this.modeButtons = modes.map(([mode, iconName, title]) => button("", () => this.setMode(mode), { iconName, title, quiet: true, id: `mode-${mode}` }));
    this.snapButton = button("", () => this.toggleSnap(), { iconName: "Magnet", title: "スナップ", quiet: true, id: "snap-button" });
    const addMenu = h("div", { class: "add-menu" }, h("h3", {}, "追加"),
      ...Object.keys(addable).map((kind) => button(addLabels[kind], () => this.add(kind), { quiet: true, id: `add-${kind}`, iconName: { box: "Box", sphere: "Circle", cylinder: "Cylinder", plane: "Square", light: "Lightbulb", spawn: "MapPin", area: "Crosshair", group: "Group" }[kind] })),
      h("p", { class: "meta" }, "モデルは素材一覧の「配置」から置けます。"));
    const toolbar = h("div", { class: "toolbar" },
      button("", () => this.leave(), { iconName: "X", quiet: true, title: "プロジェクトに戻る" }),
      this.title, this.revisionNote,
      h("span", { class: "separator" }),
      button("元に戻す", () => this.undo(), { iconName: "Undo2", id: "undo-button", title: "元に戻す (Ctrl+Z)" }),
      button("やり直す", () => this.redo(), { iconName: "Redo2", id: "redo-button", title: "やり直す (Ctrl+Shift+Z)" }),
      h("span", { class: "separator" }), ...this.modeButtons, this.snapButton,
      button("", () => this.duplicate(), { iconName: "Copy", quiet: true, title: "複製 (Ctrl+D)", id: "duplicate-button" }),
      button("", () => this.remove(), { iconName: "Trash2", quiet: true, title: "削除 (Delete)", id: "delete-button" }),
      button("", () => this.viewport.focus(this.selection), { iconName: "Focus", quiet: true, title: "注目 (F)", id: "focus-button" }),
      h("span", { class: "separator" }), this.sceneSelect,
      button("試遊", () => this.onTrial?.(this.session.draft?.draft_revision), { iconName: "Play", id: "trial-button", title: "この下書きをローカルで試遊" }));
    this.setModeButtons("translate");
    this.world.onOpen = (key) => { this.element.dataset.section = key; };
    return h("div", { class: "editor", dataset: { section: "objects" } }, toolbar, this.world.strip, this.world.element,
      h("aside", { class: "left-pane" }, addMenu, h("h3", {}, "オブジェクト"), this.tree.element, this.libraries.element, this.sceneLibrary.element, this.avatarSets.element),
      this.viewport.element,
      h("aside", { class: "right-pane" }, h("h3", {}, "インスペクタ"), this.inspector.element, this.validation.element),
      this.assets.element);
  }

  async open() {
    document.addEventListener("keydown", this.keys);
    document.addEventListener(foldersChanged, this.refolder);
    await this.session.load();
    this.viewport.focus();
    this.session.startFollowing();
    this.assets.refresh().catch((failure) => showError(failure, "素材一覧を読めません"));
    this.libraries.refresh().catch((failure) => showError(failure, "ライブラリを読めません"));
    this.sceneLibrary.refresh().catch((failure) => showError(failure, "シーンライブラリを読めません"));
    this.avatarSets.refresh().catch((failure) => showError(failure, "アバターセットを読めません"));
  }
  close() {
    this.session.stopFollowing();
    document.removeEventListener("keydown", this.keys);
    document.removeEventListener(foldersChanged, this.refolder);
  }
  leave() {
    this.close();
    this.onLeave?.();
  }

  changed({ draft, failure, cause, changes, validation }) {
    if (failure) {
      showError(failure, "下書きを読み直せません");
      return;
    }
    this.revisionNote.textContent = `版 ${draft.draft_revision}`;
    // The revision the editor holds, and when it took it in (an answer's arrival, for the
    // benchmarks' split of a round trip).
    document.body.dataset.draftRevision = String(draft.draft_revision);
    document.body.dataset.draftRevisionAt = String(performance.timeOrigin + performance.now());
    const objects = draft.document?.objects ?? {};
    this.selection = this.selection.filter((id) => id in objects);
    if (!changes) {
      this.title.textContent = draft.name ?? draft.id;
      this.drawSceneSwitcher(draft.document ?? {});
      this.assetProblems = new Map();
      for (const [id, object] of Object.entries(objects)) this.noteAssetProblems(id, object);
      this.redraw();
    } else {
      const ids = changes.filter((change) => change.collection === "objects").map((change) => change.id);
      const shown = this.sceneId;
      if (changes.some((change) => change.collection === "scene_presets" || (change.collection === "document" && change.id === "initial_scene_id"))) this.drawSceneSwitcher(draft.document ?? {});
      for (const id of ids) this.noteAssetProblems(id, objects[id]);
      if (this.sceneId !== shown) this.redraw();
      else {
        this.tree.update(draft.document, ids, this.selection);
        this.viewport.update(draft.document, ids);
        this.inspector.show(draft.document, this.selection);
      }
    }
    this.viewport.showRevision(draft.draft_revision);
    this.world.changed(draft);
    document.body.dataset.selection = this.selection.join(" ");
    if (cause === "outside") showStatus("ウィンドウの外で下書きが変わりました。最新の内容を表示しています。");
    // The answer of a command carries the draft's verdict; every other answer is checked again
    // (a check on demand runs its own).
    if (validation) this.takeVerdict(validation);
    else if (cause !== "check") this.verify();
  }

  // The switcher lists the scenes in their order; the scene shown stays while it exists.
  drawSceneSwitcher(document_) {
    const scenes = scenesInOrder(document_);
    if (this.sceneId && !scenes.some(([id]) => id === this.sceneId)) this.sceneId = null;
    if (!this.sceneId) this.sceneId = document_.initial_scene_id ?? scenes[0]?.[0] ?? null;
    this.sceneSelect.replaceChildren(...scenes.map(([id, scene]) => h("option", { value: id, selected: id === this.sceneId ? "selected" : null }, scene?.title || id)));
    this.sceneSelect.value = this.sceneId ?? "";
    this.sceneSelect.hidden = scenes.length === 0;
    document.body.dataset.scene = this.sceneId ?? "";
  }
  showScene(id) {
    this.sceneId = id;
    this.drawSceneSwitcher(this.session.document ?? {});
    this.redraw();
    this.world.changed(this.session.draft ?? {});
  }

  redraw() {
    const document_ = this.session.document;
    this.viewport.show(document_, this.sceneId);
    this.tree.show(document_, this.sceneId, this.selection);
    this.inspector.show(document_, this.selection);
  }

  // A selection made elsewhere than in the tree brings its row into sight.
  select(ids, { reveal = true } = {}) {
    this.selection = ids;
    if (this.viewport.selection.join() !== ids.join()) this.viewport.select(ids, false);
    this.tree.select(ids, { reveal });
    this.inspector.show(this.session.document, ids);
    document.body.dataset.selection = ids.join(" ");
  }

  // One command; the draft is read again whatever the answer (the session does that). A
  // refusal is shown as such (the validation panel lists the draft's own problems only), with
  // `retry` offered when the input it came from is kept.
  async run(action, what = "操作", retry = null) {
    clearError();
    try {
      return await action();
    } catch (failure) {
      const notes = [isConflict(failure) ? "ほかの場所で先に変更されていました。最新の内容を表示しています。" : "", retry ? "入力した値は残してあります。" : ""].join("");
      showError(failure, `${what}できません`, retry ? [{ label: "もう一度適用", run: retry }] : [], notes);
      return null;
    }
  }
  edit(operations, touched, what, retry) {
    return this.run(() => this.editInBatches(operations, touched), what, retry);
  }
  // A batch carries at most 128 operations; more are sent as consecutive batches. A refusal
  // reaches the caller.
  async editInBatches(operations, touched) {
    let ack = null;
    for (let at = 0; at < operations.length; at += 128) {
      const part = operations.slice(at, at + 128);
      const ids = new Set(part.map((o) => o.target_object_id));
      ack = await this.session.edit(part, touched.filter((id) => ids.has(id) || touched.length === 1));
    }
    return ack;
  }
  undo() {
    return this.run(() => this.session.undo(), "元に戻");
  }
  redo() {
    return this.run(() => this.session.redo(), "やり直");
  }
  transform(id, transform) {
    return this.edit([{ type: "object.set_transform", target_object_id: id, transform }], [id], "移動");
  }

  // A new object below the root, in the scene on show, where the view looks: on the ground, or
  // beside what already stands there.
  newObjectFields(fields) {
    const document_ = this.session.document ?? {};
    const objects = document_.objects ?? {};
    const root = document_.root_object_id ?? null;
    const id = `object.${shortId()}`;
    const siblings = childrenByParent(objects).get(root) ?? [];
    const order = siblings.reduce((most, sibling) => Math.max(most, (objects[sibling]?.order ?? 0) + 1), 0);
    const object = { id, parent_id: root, order, ...fields };
    if (this.sceneId) object.scene_id = this.sceneId;
    object.transform = { position: this.viewport.groundSpot(object), rotation: [0, 0, 0, 1], scale: [1, 1, 1] };
    return object;
  }
  async add(kind) {
    await this.place(addable[kind](), `${addLabels[kind]}を追加`);
  }
  // A new object lands where the 3D view looks, in the scene shown; resolves its id, or null
  // when it was refused.
  async place(fields, what) {
    const object = this.newObjectFields(fields);
    const ack = await this.edit([{ type: "object.create", object }], [], what);
    if (ack) this.select([object.id]);
    return ack ? object.id : null;
  }
  async placeModel(asset) {
    const object = this.newObjectFields({ name: asset.name?.replace(/\.[^.]+$/, "") || "モデル", kind: "mesh", components: { model: { asset_id: asset.id }, visibility: visible } });
    const ack = await this.edit([{ type: "object.create", object }], [], "モデルを配置");
    if (ack) this.select([object.id]);
  }
  // The whole copy goes as one batch: its objects, scenes and gimmicks refer to each other, so a
  // part of it alone would not pass the draft's checks. A refusal reaches the caller.
  async placePrefab(prefab) {
    const { operations, objects, scenes } = prefabPlacement(prefab, { target: this.session.document, sceneId: this.sceneId, newId: shortId });
    if (!operations.length) return null;
    if (operations.length > 128) throw `部品「${prefab.name}」は大きすぎて一度に配置できません（編集${operations.length}件、上限128件）。`;
    showStatus(`部品「${prefab.name}」を配置しています…`);
    const ack = await this.session.edit(operations, []);
    const shownIn = this.session.objects()[objects[0]]?.scene_id;
    if (scenes.includes(shownIn)) this.showScene(shownIn);
    this.select(objects);
    showStatus(`部品「${prefab.name}」を配置しました。`);
    return ack;
  }
  // The native side planned the placement as a new scene (and took the scene's assets into the
  // project). Unless the person asked for a new scene (`title`), its objects and gimmicks go into
  // the scene on show; a new scene is shown. A refusal reaches the caller.
  async placeScene(placed, { title = null } = {}) {
    const asNewScene = title !== null || !this.sceneId;
    const operations = libraryScenePlacement(placed, asNewScene ? { title } : { sceneId: this.sceneId });
    if (!operations.length) return null;
    await this.assets.refresh().catch(() => {});
    const before = new Set(Object.keys(this.session.objects()));
    const ack = await this.editInBatches(operations, []);
    if (asNewScene && typeof placed.scene_id === "string") {
      this.sceneId = placed.scene_id;
      this.changed({ draft: this.session.draft, cause: "placed" });
    }
    const objects = this.session.objects();
    this.select(Object.keys(objects).filter((id) => !before.has(id) && before.has(objects[id]?.parent_id)));
    return ack;
  }
  // The selected objects without those inside another selected one: an operation on an
  // object carries its subtree along.
  topmostSelected() {
    const objects = this.session.objects();
    const chosen = new Set(this.selection);
    const inside = (id) => {
      for (let at = objects[id]?.parent_id; at; at = objects[at]?.parent_id) if (chosen.has(at)) return true;
      return false;
    };
    return this.selection.filter((id) => id !== this.session.document?.root_object_id && !inside(id));
  }
  async duplicate() {
    const ids = this.topmostSelected();
    if (!ids.length) return;
    const before = new Set(Object.keys(this.session.objects()));
    const ack = await this.edit(ids.map((id) => ({ type: "object.duplicate", target_object_id: id })), ids, "複製");
    if (ack) this.select(Object.keys(this.session.objects()).filter((id) => !before.has(id)));
  }
  async remove() {
    const ids = this.topmostSelected();
    if (!ids.length) return;
    const names = ids.map((id) => this.session.objects()[id]?.name ?? id).join("、");
    if (!(await confirmInPage(`${names} を削除しますか？（元に戻すで戻せます）`))) return;
    const ack = await this.edit(ids.map((id) => ({ type: "object.delete", target_object_id: id })), ids, "削除");
    if (ack) this.select([]);
  }
  move(moved, target, place) {
    const operations = moveOperations(this.session.objects(), moved, target, place);
    if (!operations) {
      showError("オブジェクトを自分の子の下へは移せません。");
      return null;
    }
    return this.edit(operations, operations.map((o) => o.target_object_id), "並べ替え");
  }
  rename(id, name) {
    return this.edit([{ type: "object.rename", target_object_id: id, name }], [id], "名前を変更");
  }
  // Shown or hidden: the visibility component's drawing flag (the component is made when the
  // object has none).
  setShown(id, shown) {
    const current = this.session.objects()[id]?.components?.visibility;
    const value = { ...(current && typeof current === "object" ? current : visible), render_enabled: shown };
    return this.edit([{ type: "object.set_component", target_object_id: id, component: "visibility", value }], [id], shown ? "表示" : "非表示に");
  }
  async changeParent(id) {
    const objects = () => this.session.objects();
    const parent = await pickObjectInPage(`「${objects()[id]?.name || id}」の親を選んでください。`, { objects, allowed: (other) => !isWithin(objects(), other, id) });
    if (parent) await this.move(id, parent, "inside");
  }
  // The context menu of an object's row (the tree's keys take the same items).
  menuOf(id) {
    const root = id === this.session.document?.root_object_id;
    const siblings = this.tree.siblingsOf(id);
    const at = siblings.indexOf(id);
    const alone = async (action) => {
      this.select([id]);
      await action();
    };
    return [
      { label: "親を変更", disabled: root, run: () => this.changeParent(id) },
      { label: "上へ", disabled: root || at <= 0, run: () => this.move(id, siblings[at - 1], "before") },
      { label: "下へ", disabled: root || at < 0 || at >= siblings.length - 1, run: () => this.move(id, siblings[at + 1], "after") },
      { label: "複製", disabled: root, run: () => alone(() => this.duplicate()) },
      { label: "削除", disabled: root, run: () => alone(() => this.remove()) },
      { label: "名前を変更", run: () => this.tree.rename(id) },
    ];
  }

  // The native side holds the stored draft against the rules and the project's assets; its
  // first broken rule, and the objects whose assets the asset views mark unusable, are listed.
  // A later check's answer wins over an earlier one still on its way.
  async verify() {
    const turn = (this.checkTurn = (this.checkTurn ?? 0) + 1);
    let found = [];
    try {
      await this.session.validate();
    } catch (failure) {
      if (turn !== this.checkTurn) return null;
      const message = ruleProblem(failure);
      if (message === null) {
        showError(failure, "検証できません");
        return null;
      }
      found = problemsOf(message, this.session.objects());
    }
    if (turn !== this.checkTurn) return null;
    return this.listProblems(found);
  }
  // The verdict a command's answer carried, in place of a check of its own.
  takeVerdict(validation) {
    this.checkTurn = (this.checkTurn ?? 0) + 1;
    if (validation.valid) return this.listProblems([]);
    const failure = { code: validation.code, message: validation.message };
    const message = ruleProblem(failure);
    if (message === null) {
      showError(failure, "検証できません");
      return null;
    }
    return this.listProblems(problemsOf(message, this.session.objects()));
  }
  noteAssetProblems(id, object) {
    const problems = object ? objectAssetProblems(id, object, this.session.draft?.assets ?? {}) : [];
    if (problems.length) this.assetProblems.set(id, problems);
    else this.assetProblems.delete(id);
  }
  listProblems(found) {
    this.ruleProblems = found;
    const named = new Set(found.map((problem) => problem.objectId));
    const problems = [...found];
    for (const [id, list] of this.assetProblems) if (!named.has(id)) problems.push(...list);
    this.validation.setChecked(problems);
    return problems;
  }

  async check() {
    clearError();
    await this.session.catchUp("check");
    const problems = await this.verify();
    if (problems) showStatus(problems.length ? `検証: ${problems.length}件の問題があります。` : "検証: 問題はありません。");
  }

  setModeButtons(mode) {
    for (const b of this.modeButtons) b.classList.toggle("active", b.id === `mode-${mode}`);
  }
  setMode(mode) {
    this.viewport.setMode(mode);
    this.setModeButtons(mode);
  }
  toggleSnap() {
    this.snap = !this.snap;
    this.viewport.setSnap(this.snap);
    this.snapButton.classList.toggle("active", this.snap);
  }

  keyDown(event) {
    const target = event.target;
    // Keys typed into a field or a code editor are its own.
    if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement || target?.isContentEditable) return;
    const key = event.key.toLowerCase();
    const ctrl = event.ctrlKey || event.metaKey;
    // The object keys act on the 3D view's selection, which another section does not show.
    if (this.world.current !== "objects" && !(ctrl && (key === "z" || key === "y"))) return;
    if (ctrl && key === "z") {
      event.preventDefault();
      if (event.shiftKey) this.redo(); else this.undo();
    } else if (ctrl && key === "y") {
      event.preventDefault();
      this.redo();
    } else if (ctrl && key === "d") {
      event.preventDefault();
      this.duplicate();
    } else if (key === "delete") this.remove();
    else if (key === "f") this.viewport.focus(this.selection);
    else if (key === "w") this.setMode("translate");
    else if (key === "e") this.setMode("rotate");
    else if (key === "r") this.setMode("scale");
  }

  // For the window tests and the benchmark: where an object shows in the view.
  clientPointOfObject(id) {
    const node = this.viewport.built?.nodes.get(id);
    if (!node) return null;
    const box = new THREE.Box3().setFromObject(node.children[0] ?? node, true);
    const centre = box.isEmpty() ? node.getWorldPosition(new THREE.Vector3()) : box.getCenter(new THREE.Vector3());
    return this.viewport.clientPointOf(centre);
  }
}
