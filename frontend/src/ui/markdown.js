// A handout's Markdown drawn as the session draws it. The native side reads the text (CommonMark
// with every extension off, asset images named by their asset) and answers a view of plain
// nodes; the page builds its elements from that view with text nodes only, so nothing a handout
// says ever becomes markup: raw HTML shows as its text, a link as its words with the address as
// a tooltip, and an image shows its project asset.
import { assetUrl, failureParts, request } from "../native/shared.js";
import { h } from "./dom.js";

const views = new Map();
const keptViews = 64;

// The view of a text; a text read before is answered from what was kept.
export const markdownView = (text) => {
  let view = views.get(text);
  if (!view) {
    view = request("POST", "/api/markdown/view", { text });
    view.catch(() => views.delete(text));
    views.set(text, view);
    if (views.size > keptViews) views.delete(views.keys().next().value);
  }
  return view;
};

// The address form of an asset id in an image link ("asset://" and the id with every byte but
// letters, digits and "-._~" written as %XX).
export const assetImageMarkdown = (id, alt) => {
  const encoded = Array.from(new TextEncoder().encode(id), (byte) => {
    const c = String.fromCharCode(byte);
    return byte < 128 && /[A-Za-z0-9._~-]/.test(c) ? c : `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
  }).join("");
  return `![${alt.replace(/[\\[\]]/g, (c) => `\\${c}`)}](asset://${encoded})`;
};

const containers = { quote: "blockquote", item: "li", paragraph: "p", emphasis: "em", strong: "strong" };

const image = (node) => {
  const placeholder = () => h("span", { class: "md-image missing", title: node.url ?? null }, `［画像: ${node.alt || node.url || node.asset_id}］`);
  if (typeof node.asset_id !== "string") return placeholder();
  const img = h("img", { class: "md-image", src: assetUrl(node.asset_id), alt: node.alt ?? "", title: node.title || null, dataset: { assetId: node.asset_id } });
  img.addEventListener("error", () => img.replaceWith(placeholder()), { once: true });
  return img;
};

const draw = (node) => {
  const children = () => (Array.isArray(node.children) ? node.children.map(draw) : []);
  switch (node?.type) {
    case "heading": return h(`h${Math.min(Math.max(Number(node.level) || 1, 1), 6)}`, {}, children());
    case "list": return h(node.ordered ? "ol" : "ul", { start: node.ordered && node.start !== 1 ? String(node.start) : null, class: node.tight ? "tight" : null }, children());
    case "link": return h("span", { class: "md-link", title: node.url || null }, children());
    case "code_block": return h("pre", {}, h("code", {}, node.text ?? ""));
    case "html_block": return h("pre", { class: "md-html" }, node.text ?? "");
    case "rule": return h("hr");
    case "text": return document.createTextNode(node.text ?? "");
    case "code": return h("code", {}, node.text ?? "");
    case "html": return h("span", { class: "md-html" }, node.text ?? "");
    case "softbreak": return document.createTextNode("\n");
    case "linebreak": return h("br");
    case "image": return image(node);
    default: return containers[node?.type] ? h(containers[node.type], {}, children()) : document.createTextNode("");
  }
};

export const drawMarkdown = (view) => h("div", { class: "markdown" }, (Array.isArray(view?.blocks) ? view.blocks : []).map(draw));

// A place that shows a text's Markdown; the last text asked for wins over earlier ones still
// on their way.
export class MarkdownBox {
  constructor(attributes = {}) {
    this.element = h("div", { class: "markdown-box", ...attributes });
    this.text = null;
  }
  async show(text) {
    if (text === this.text) return;
    this.text = text;
    try {
      const view = await markdownView(text);
      if (this.text === text) this.element.replaceChildren(drawMarkdown(view));
    } catch (failure) {
      if (this.text !== text) return;
      this.element.replaceChildren(h("p", { class: "failed" }, failureParts(failure).message));
      this.text = null;
    }
  }
}
