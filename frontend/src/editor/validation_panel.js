// The problems of the draft, each naming the object it concerns (a click selects it): what the
// native side's check of the stored draft finds (run after every answer and on demand), with
// every asset an object uses judged by the project's own asset views. A refused request is no
// problem of the draft: it is shown as a refusal, in the notice area.
import { h, icon } from "../ui/dom.js";

export const objectIdsIn = (message, objects) => Object.keys(objects).filter((id) => message.includes(id));

const assetRefsOf = (components) => {
  const out = [];
  const walk = (value, key) => {
    if (typeof value === "string" && (key === "asset_id" || key.endsWith("_asset_id"))) out.push(value);
    else if (Array.isArray(value)) value.forEach((v) => walk(v, key));
    else if (value && typeof value === "object") for (const [k, v] of Object.entries(value)) walk(v, k);
  };
  walk(components, "");
  if (typeof components?.model === "string") out.push(components.model);
  return out.filter(Boolean);
};

// The objects a rule's message names: by id, else by a name it quotes, else as the users of an
// asset it names.
export const objectsNamedIn = (message, objects) => {
  const byId = objectIdsIn(message, objects);
  if (byId.length) return byId;
  const entries = Object.entries(objects);
  const byName = entries.filter(([, object]) => typeof object?.name === "string" && object.name && message.includes(`「${object.name}」`)).map(([id]) => id);
  if (byName.length) return byName;
  return entries.filter(([, object]) => assetRefsOf(object?.components).some((assetId) => message.includes(assetId))).map(([id]) => id);
};

// One problem per object the message names, or one of the whole world.
export const problemsOf = (message, objects) => {
  const ids = [...new Set(objectsNamedIn(message, objects))];
  return (ids.length ? ids : [null]).map((id) => ({ objectId: id, objectName: id ? objects[id]?.name || id : null, message }));
};

// The assets of one object that the project cannot give it, by the asset views the draft came
// with.
export const objectAssetProblems = (id, object, assets) => {
  const problems = [];
  for (const assetId of assetRefsOf(object?.components)) {
    const view = assets[assetId];
    if (!view) problems.push({ objectId: id, message: `素材がプロジェクトにありません: ${assetId}` });
    else if (view.can_use === false) problems.push({ objectId: id, message: `素材を使えません: ${view.name ?? assetId}` });
  }
  return problems;
};

export class ValidationPanel {
  constructor({ onSelect, onCheck }) {
    this.onSelect = onSelect;
    this.element = h("section", { class: "validation", "aria-label": "検証" });
    this.list = h("ul", { class: "problems" });
    this.summary = h("p", { class: "meta" }, "まだ検証していません。");
    this.element.append(h("h3", {}, "検証", h("button", { type: "button", class: "quiet", id: "validate-button", onclick: onCheck }, icon("CheckCircle2"), h("span", {}, "検証する"))), this.summary, this.list);
    this.checked = [];
  }

  setChecked(problems) {
    this.checked = problems;
    this.checkedOnce = true;
    this.render();
  }

  render() {
    const problems = this.checked;
    this.summary.textContent = problems.length ? `${problems.length}件の問題があります。` : this.checkedOnce ? "問題はありません。" : "まだ検証していません。";
    this.element.classList.toggle("has-problems", problems.length > 0);
    this.list.replaceChildren(...problems.map((problem) => h("li", {
      class: "problem", dataset: { objectId: problem.objectId ?? "" },
      onclick: () => problem.objectId && this.onSelect([problem.objectId]),
    }, icon("AlertTriangle"), h("span", { class: "problem-object" }, problem.objectName ?? problem.objectId ?? "ワールド"), h("span", { class: "problem-message" }, problem.message))));
  }
}
