// The world's cut-ins: what a presentation shows when a gimmick, a timeline or a scene's start
// names it (a title, a text, an image, a sound, an effect) and its timing (how long, fades,
// whether it stays), and who it is for. The ranges on the fields are those the document rules
// hold presentations to; the native side judges every value.
import { assetUrl } from "../native/shared.js";
import { h } from "../ui/dom.js";
import { EntrySection } from "./entry_section.js";
import { EntryForm, storedAudienceScopes } from "./form.js";
import { registerSection } from "./sections.js";

class CutinSection extends EntrySection {
  constructor(context) {
    super(context, {
      key: "cutins", collection: "cutins", word: "cutin", noun: "カットイン",
      note: "ギミックの「演出を見せる」やシーンの開始で使えます。",
      fresh: () => ({ title: "新しいカットイン", text: "", duration_ms: 3000, fade_in_ms: 300, fade_out_ms: 300 }),
      parts: (form, entry) => this.parts(form, entry),
    });
    this.schema = null;
    context.schema().then((schema) => {
      this.schema = schema;
      if (this.element.isConnected) this.show(this.context.session.document ?? {});
    }).catch((failure) => context.refusal.show(failure, "文書の定義を読めません"));
  }

  parts(form, entry) {
    const assets = this.context.assets();
    const shape = (kinds) => JSON.stringify(Object.values(assets).filter((a) => kinds.includes(a?.kind)).map((a) => [a.id, a.name]));
    return [
      { key: "content", shape: "", build: () => h("div", { class: "entry-part" }, h("h4", {}, "見せるもの"),
        form.text("題名", "title", { maxlength: 200 }), form.text("サブタイトル", "subtitle", { maxlength: 200 }),
        form.text("本文", "text", { rows: 3, maxlength: 4000 })) },
      { key: "media", shape: `${shape(["image", "audio", "effect"])}${entry.image_asset_id ?? ""}`, build: () => h("div", { class: "entry-part" }, h("h4", {}, "素材"),
        form.picker("画像", "image_asset_id", "assets", { assetKinds: ["image"] }),
        typeof entry.image_asset_id === "string" && entry.image_asset_id ? h("img", { class: "portrait-preview", src: assetUrl(entry.image_asset_id), alt: "画像" }) : null,
        form.picker("音", "audio_asset_id", "assets", { assetKinds: ["audio"] }),
        form.number("音量", "volume", { min: 0, max: 1, step: "0.05" }),
        form.picker("エフェクト", "asset_id", "assets", { assetKinds: ["effect"] }),
        form.number("エフェクトの大きさ", "scale", { min: 0.001, max: 1000, step: "any" })) },
      { key: "timing", shape: "", build: () => h("div", { class: "entry-part" }, h("h4", {}, "時間と見え方"),
        form.number("表示時間（ミリ秒）", "duration_ms", { min: 1, max: 86400000, integer: true }),
        form.number("フェードイン（ミリ秒）", "fade_in_ms", { min: 0, max: 60000, integer: true }),
        form.number("フェードアウト（ミリ秒）", "fade_out_ms", { min: 0, max: 60000, integer: true }),
        form.number("濃さ（0〜1）", "opacity", { min: 0, max: 1, step: "0.05" }),
        form.flag("隠すまで表示し続ける", "persistent"), form.flag("繰り返す", "loop"),
        h("p", { class: "meta" }, "表示時間を空にすると、表示し続けないカットインは3秒で消えます。")) },
      this.schema ? { key: "audience", shape: EntryForm.audienceShape(entry, "audience"),
        build: () => h("div", { class: "entry-part" }, form.audience("公開範囲", "audience", storedAudienceScopes(this.schema)),
          h("p", { class: "meta" }, "全員以外のカットインは、見られるGMが自分で出すときだけ表示できます。")) } : null,
    ].filter(Boolean);
  }
}

registerSection({ key: "cutins", label: "カットイン", order: 60, collection: "cutins", create: (context) => new CutinSection(context) });
