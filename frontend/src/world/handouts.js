// The world's handouts: a title, the place in the list, the audience the author means it for,
// and a Markdown body beside its preview, drawn as the session draws it with images from the
// project's assets. A handout enters a trial or a session unshared; the game master hands it
// out there (the trial's 資料 panel).
import { assetUrl } from "../native/shared.js";
import { h } from "../ui/dom.js";
import { MarkdownBox, assetImageMarkdown } from "../ui/markdown.js";
import { EntrySection } from "./entry_section.js";
import { EntryForm, storedAudienceScopes } from "./form.js";
import { registerSection } from "./sections.js";

const previewDelayMs = 200;

class HandoutSection extends EntrySection {
  constructor(context) {
    super(context, {
      key: "handouts", collection: "handouts", word: "handout", noun: "資料",
      note: "試遊では、資料はGMだけに見える状態で始まり、GMが「資料」の欄から公開します。",
      fresh: (count) => ({ title: "新しい資料", body: "", audience: { scope: "gm" }, order: count }),
      parts: (form, entry) => this.parts(form, entry),
    });
    this.schema = null;
    context.schema().then((schema) => {
      this.schema = schema;
      if (this.element.isConnected) this.show(this.context.session.document ?? {});
    }).catch((failure) => context.refusal.show(failure, "文書の定義を読めません"));
  }

  show(document) {
    super.show(document);
    this.bodies.get(this.selected)?.preview();
  }

  parts(form, entry) {
    this.bodies ??= new Map();
    const images = Object.values(this.context.assets()).filter((asset) => asset?.kind === "image");
    return [
      { key: "title", shape: "", build: () => h("div", { class: "entry-part" }, form.text("題名", "title", { maxlength: 200 }),
        form.number("並び順", "order", { step: "1" })) },
      this.schema ? { key: "audience", shape: EntryForm.audienceShape(entry, "audience"),
        build: () => h("div", { class: "entry-part" }, form.audience("公開範囲の予定", "audience", storedAudienceScopes(this.schema)),
          h("p", { class: "meta" }, "公開するのはGMの操作です。ここでは誰に渡す資料かを書き残します。")) } : null,
      { key: "body", shape: "", build: () => this.bodyPart(form) },
      { key: "images", shape: JSON.stringify(images.map((a) => [a.id, a.name, a.can_use])), build: () => this.imagesPart(form, images) },
    ].filter(Boolean);
  }

  // The body and its preview, drawn again a moment after each change of the text.
  bodyPart(form) {
    const control = h("textarea", { rows: "16", class: "markdown-source", id: "handout-body", "aria-label": "本文（Markdown）", spellcheck: "false" });
    const box = new MarkdownBox({ id: "handout-preview", "aria-label": "プレビュー" });
    const wrap = h("div", { class: "entry-part handout-body" },
      h("div", { class: "handout-editing" },
        h("div", { class: "handout-source" }, h("h4", {}, "本文（Markdown）"), control),
        h("div", { class: "handout-preview" }, h("h4", {}, "プレビュー（セッションでの見え方）"), box.element)));
    const field = form.track({ control, wrap, label: "本文", of: (entry) => (typeof entry.body === "string" ? entry.body : ""),
      set: (entry, text) => ({ ...entry, body: text }) });
    let timer = null;
    const preview = () => box.show(control.value);
    control.addEventListener("input", () => {
      clearTimeout(timer);
      timer = setTimeout(preview, previewDelayMs);
    });
    this.bodies.set(form.id, { control, field, preview });
    return wrap;
  }

  // The project's images, each put into the body at the caret as an image link.
  imagesPart(form, images) {
    const body = () => this.bodies.get(form.id);
    const insert = (asset) => {
      const { control, field, preview } = body() ?? {};
      if (!control) return;
      const alt = String(asset.name ?? asset.id).replace(/\.[^.]+$/, "");
      const start = control.selectionStart ?? control.value.length;
      const end = control.selectionEnd ?? start;
      control.setRangeText(assetImageMarkdown(asset.id, alt), start, end, "end");
      preview();
      field.commit();
    };
    // The button keeps the focus in the body, so that its text is applied once, with the image.
    const keepFocus = (event) => event.preventDefault();
    return h("div", { class: "entry-part", id: "handout-images" }, h("h4", {}, "画像を入れる"),
      images.length === 0 ? h("p", { class: "meta" }, "素材一覧に画像をアップロードすると、ここから本文に入れられます。") :
        h("div", { class: "image-choices" }, images.map((asset) =>
          h("button", { type: "button", class: "quiet image-choice", dataset: { assetId: asset.id }, disabled: asset.can_use === false ? true : null,
            title: asset.name ?? asset.id, onmousedown: keepFocus, onclick: () => insert(asset) },
          h("img", { src: assetUrl(asset.id), alt: "", loading: "lazy" }), h("span", {}, asset.name ?? asset.id)))));
  }
}

registerSection({ key: "handouts", label: "資料", order: 40, collection: "handouts", create: (context) => new HandoutSection(context) });
