// The editor's section strip: オブジェクト (the 3D view, tree and inspector) and one section per
// collection of the world document. The strip shows one at a time; a section sees every new
// answer of the draft while it is shown, and the one that was shown last when it opens again.
import { button, h } from "../ui/dom.js";
import { clearError, showStatus } from "../ui/notices.js";
import { CollectionEdits } from "./collection.js";
import { RefusalBox } from "./form.js";
import { loadWorldSchema } from "./schema.js";
import { setRevealer, worldSections } from "./sections.js";
// The sections of the world's content, each registering itself.
import "./scenes.js";
import "./gimmicks.js";
import "./scripts.js";
import "./handouts.js";
import "./characters.js";
import "./cutins.js";

export class WorldSections {
  // `editor` gives the scene shown and the selection, and places new objects where the 3D view
  // looks: { sceneId(), showScene(id), select(ids), place(fields, what) }.
  constructor({ session, editor }) {
    this.session = session;
    this.editor = editor;
    this.edits = new CollectionEdits(session);
    this.refusal = new RefusalBox();
    this.made = new Map();
    this.current = "objects";
    this.tabs = new Map();
    this.strip = h("nav", { class: "world-sections", role: "tablist", "aria-label": "ワールドの内容" });
    this.body = h("div", { class: "world-section-body" });
    this.element = h("div", { class: "world-section", hidden: true }, this.refusal.element, this.body);
    const tab = (key, label) => {
      const b = button(label, () => this.open(key), { quiet: true, id: `section-${key}` });
      b.setAttribute("role", "tab");
      this.tabs.set(key, b);
      return b;
    };
    this.strip.append(tab("objects", "オブジェクト"), ...worldSections().map((s) => tab(s.key, s.label)));
    this.context = {
      session,
      edits: this.edits,
      schema: loadWorldSchema,
      sceneId: () => editor.sceneId(),
      showScene: (id) => editor.showScene(id),
      select: (ids) => editor.select(ids),
      assets: () => session.draft?.assets ?? {},
      act: (what, action, done, retry) => this.act(what, action, done, retry),
      refusal: this.refusal,
      place: (fields, what) => editor.place(fields, what),
      // The objects shown and selected in the 3D view.
      showObjects: (ids) => {
        this.open("objects");
        editor.select(ids);
      },
    };
    setRevealer((collection, id) => this.reveal(collection, id));
    this.mark();
  }

  // Opens the section of a collection at one of its entries.
  reveal(collection, id) {
    const section = worldSections().find((s) => s.collection === collection);
    if (!section) return;
    this.open(section.key);
    this.made.get(section.key)?.reveal?.(id);
  }

  get shown() {
    return this.current === "objects" ? null : this.made.get(this.current) ?? null;
  }

  open(key) {
    this.refusal.clear();
    this.current = key;
    if (key !== "objects" && !this.made.has(key)) this.made.set(key, worldSections().find((s) => s.key === key).create(this.context));
    const section = this.shown;
    this.body.replaceChildren(...(section ? [section.element] : []));
    this.element.hidden = !section;
    this.mark();
    this.onOpen?.(key);
    if (section && this.session.draft) section.show(this.session.document ?? {}, this.session.draft);
  }

  mark() {
    for (const [key, b] of this.tabs) {
      b.classList.toggle("active", key === this.current);
      b.setAttribute("aria-selected", key === this.current ? "true" : "false");
    }
    document.body.dataset.section = this.current;
  }

  changed(draft) {
    this.shown?.show(draft.document ?? {}, draft);
  }

  // One user action of a section: its refusal shows above the section with its message, the
  // last one is cleared first; `done` goes to the status line; `retry`, when the input the
  // action came from is kept, is offered beside a refusal. Resolves the answer or null.
  async act(what, action, done, retry = null) {
    clearError();
    this.refusal.clear();
    try {
      const answer = await action();
      if (done) showStatus(done);
      return answer ?? true;
    } catch (failure) {
      // The status line shows what is current: no earlier success beside this refusal.
      showStatus("");
      this.refusal.show(failure, `${what}できません`, retry);
      return null;
    }
  }
}
