// The layout the content sections share: the collection's entries listed by name on the left,
// with a button for a new one, and the form of the chosen entry beside them. Each entry keeps
// its form while it exists, so input typed into one outlives a look at another.
import { button, h } from "../ui/dom.js";
import { confirmInPage } from "../ui/confirm.js";
import { EntryForm } from "./form.js";
import { newEntryId } from "./collection.js";

const byOrderThenName = ([aId, a], [bId, b]) => {
  const order = (e) => (typeof e?.order === "number" ? e.order : 0);
  const name = (e, id) => String(e?.title || e?.name || id);
  return order(a) - order(b) || name(a, aId).localeCompare(name(b, bId), "ja") || (aId < bId ? -1 : aId > bId ? 1 : 0);
};

export class EntrySection {
  // `key`: the section's key (element ids); `collection`, `word` (the id prefix of new entries),
  // `noun` (what an entry is called: "スクリプト"); `fresh()` the fields of a new entry;
  // `parts(form, entry, document)` the form's parts; `note` a line under the list.
  constructor(context, { key, collection, word, noun, fresh, parts, note }) {
    this.context = context;
    this.key = key;
    this.collection = collection;
    this.word = word;
    this.noun = noun;
    this.fresh = fresh;
    this.partsOf = parts;
    this.selected = null;
    this.forms = new Map();
    this.list = h("ul", { class: "entry-list", id: `${key}-list`, "aria-label": `${noun}の一覧` });
    this.pane = h("div", { class: "entry-pane", id: `${key}-form` });
    this.element = h("div", { class: "entry-section", dataset: { section: key } },
      h("div", { class: "entry-column" }, h("h3", {}, `${noun}`), this.list,
        button(`新しい${noun}`, () => this.create(), { iconName: "Plus", id: `${key}-new` }),
        note ? h("p", { class: "meta" }, note) : null),
      this.pane);
  }

  entries() {
    return Object.entries(this.context.edits.entries(this.collection)).sort(byOrderThenName);
  }

  show(document) {
    this.document = document;
    const entries = this.entries();
    if (!entries.some(([id]) => id === this.selected)) this.selected = entries[0]?.[0] ?? null;
    this.list.replaceChildren(...(entries.length === 0 ? [h("li", { class: "empty" }, `${this.noun}はまだありません。`)] :
      entries.map(([id, entry]) => h("li", { dataset: { entryId: id }, class: id === this.selected ? "active" : null },
        h("button", { type: "button", class: "quiet", title: entry?.title || entry?.name || id, onclick: () => this.choose(id) }, entry?.title || entry?.name || id)))));
    for (const id of this.forms.keys()) if (!entries.some(([kept]) => kept === id)) this.forms.delete(id);
    if (!this.selected) {
      this.pane.replaceChildren(h("p", { class: "empty" }, `「新しい${this.noun}」で作れます。`));
      return;
    }
    let form = this.forms.get(this.selected);
    if (!form) {
      form = new EntryForm(this.context, this.collection, this.selected);
      form.onSettled = () => this.element.isConnected && this.show(this.context.session.document ?? {});
      this.forms.set(this.selected, form);
    }
    const entry = this.context.edits.entries(this.collection)[this.selected] ?? {};
    form.show(entry, [...this.partsOf(form, entry, document), this.removal(entry)]);
    if (this.pane.firstChild !== form.element) this.pane.replaceChildren(form.element);
  }

  choose(id) {
    this.selected = id;
    this.show(this.document ?? this.context.session.document ?? {});
  }
  reveal(id) {
    this.choose(id);
  }

  async create() {
    const id = newEntryId(this.word);
    const made = await this.context.act(`${this.noun}を作成`, () => this.context.edits.upsert(this.collection, id, this.fresh(this.entries().length)), `${this.noun}を作りました。`);
    if (made) this.choose(id);
  }

  removal(entry) {
    return { key: "remove", shape: "", build: () => h("div", { class: "entry-actions" },
      button(`この${this.noun}を削除`, () => this.remove(), { iconName: "Trash2", quiet: true, danger: true, id: `${this.key}-remove` })) };
  }
  async remove() {
    const id = this.selected;
    const entry = this.context.edits.entries(this.collection)[id];
    if (!id || !(await confirmInPage(`${this.noun}「${entry?.title || entry?.name || id}」を削除しますか？（元に戻すで戻せます）`))) return;
    await this.context.act(`${this.noun}を削除`, () => this.context.edits.remove(this.collection, id), `${this.noun}を削除しました。`);
  }
}
