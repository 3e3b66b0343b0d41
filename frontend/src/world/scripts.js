// The world's Lua scripts: a name, the actions a script may propose, who it works for, and its
// source in a code editor. The source is checked by the native side's compile check, on demand
// and after each save, and a problem is shown at its line. Each script lists the gimmicks that
// run it, and those link to it back.
import { request } from "../native/shared.js";
import { button, h } from "../ui/dom.js";
import { showStatus } from "../ui/notices.js";
import { EntrySection } from "./entry_section.js";
import { predicateScripts } from "./conditions.js";
import { EntryForm, actionLabels, entityLink, storedAudienceScopes } from "./form.js";
import { LuaEditor } from "./lua_editor.js";
import { registerSection } from "./sections.js";

// The compile check of a source, as the document check compiles it.
export const checkLuaSource = (source) => request("POST", "/api/lua-scripts/compile-check", { source });

// The gimmicks that use a script, and how: run when they are, or asked by their conditions.
const gimmicksUsing = (document, scriptId) =>
  Object.entries(document?.automations ?? {}).flatMap(([id, automation]) => {
    const uses = [automation?.script_id === scriptId ? "実行" : null, predicateScripts(automation?.condition).has(scriptId) ? "条件の判定" : null].filter(Boolean);
    return uses.length > 0 ? [[id, automation, uses]] : [];
  });

class ScriptSection extends EntrySection {
  constructor(context) {
    super(context, {
      key: "scripts", collection: "lua_scripts", word: "script", noun: "スクリプト",
      note: "ギミックの「スクリプト」に選ぶと、そのギミックが動くときに実行されます。",
      fresh: () => ({ title: "新しいスクリプト", source: "", allowed_actions: [] }),
      parts: (form, entry, document) => this.parts(form, entry, document),
    });
    this.schema = null;
    context.schema().then((schema) => {
      this.schema = schema;
      if (this.element.isConnected) this.show(this.context.session.document ?? {});
    }).catch((failure) => context.refusal.show(failure, "文書の定義を読めません"));
  }

  parts(form, entry, document) {
    const gimmicks = gimmicksUsing(document, form.id);
    return [
      { key: "title", shape: "", build: () => form.text("名前", "title", { maxlength: 120 }) },
      { key: "source", shape: "", build: () => this.sourcePart(form) },
      { key: "gimmicks", shape: JSON.stringify(gimmicks.map(([id, g, uses]) => [id, g?.title ?? g?.name, uses])), build: () => this.gimmicksPart(gimmicks) },
      this.schema ? { key: "audience", shape: EntryForm.audienceShape(entry, "audience"),
        build: () => h("div", { class: "entry-part" }, form.audience("実行する人の公開範囲", "audience", storedAudienceScopes(this.schema)),
          h("p", { class: "meta" }, "全員以外にすると、このスクリプトは決めた相手への音と演出しか出せません。")) } : null,
      this.schema ? { key: "actions", shape: "", build: () => this.actionsPart(form) } : null,
    ].filter(Boolean);
  }

  // The source in the code editor; 保存 (Ctrl+S) applies it, and the check runs after it.
  sourcePart(form) {
    const result = h("p", { class: "meta check-result", id: "script-check-result", role: "status" });
    let field = null;
    const check = async () => {
      const source = editor.element.value;
      try {
        const answer = await checkLuaSource(source);
        editor.showProblem(answer.passed ? null : answer);
        result.textContent = answer.passed ? "構文の問題はありません。" : answer.line ? `${answer.line}行目: ${answer.message}` : answer.message;
        result.classList.toggle("failed", !answer.passed);
        return answer;
      } catch (failure) {
        this.context.refusal.show(failure, "構文を確かめられません");
        return null;
      }
    };
    const save = async () => {
      await field.commit();
      const answer = await check();
      if (answer?.passed && !editor.element.classList.contains("refused")) showStatus("スクリプトを保存しました。");
    };
    const editor = new LuaEditor({ label: "Luaのソース", onSave: save });
    const wrap = h("div", { class: "entry-part script-source" },
      h("div", { class: "row" }, h("h4", {}, "ソース"),
        button("保存", save, { primary: true, id: "script-save", title: "保存 (Ctrl+S)" }),
        button("構文チェック", check, { id: "script-check" })),
      editor.element, result);
    field = form.track({ control: editor.element, wrap, label: "ソース", applyOnChange: false,
      of: (entry) => (typeof entry.source === "string" ? entry.source : ""),
      set: (entry, text) => ({ ...entry, source: text }) });
    this.editor = editor;
    return wrap;
  }

  gimmicksPart(gimmicks) {
    return h("div", { class: "entry-part", id: "script-gimmicks" }, h("h4", {}, "このスクリプトを使うギミック"),
      gimmicks.length === 0 ? h("p", { class: "meta" }, "まだどのギミックも使っていません。") :
        h("ul", { class: "linked" }, gimmicks.map(([id, gimmick, uses]) => h("li", { dataset: { automationId: id } },
          entityLink({ collection: "automations", id, label: gimmick?.title || gimmick?.name || id }) ?? h("span", {}, gimmick?.title || gimmick?.name || id),
          h("span", { class: "meta" }, `（${uses.join("・")}）`)))));
  }

  // What the script may propose: each kind a flag, checked against the gimmick's own when run.
  actionsPart(form) {
    const kinds = Object.keys(this.schema.actionKinds());
    const flags = kinds.map((kind) => {
      const control = h("input", { type: "checkbox", "aria-label": actionLabels[kind] ?? kind, dataset: { action: kind } });
      const wrap = h("label", { class: "flag", title: kind }, control, actionLabels[kind] ?? kind);
      const listOf = (entry) => (Array.isArray(entry.allowed_actions) ? entry.allowed_actions : []);
      form.track({ control, wrap, label: "使えるAction", describe: (text) => (text === "true" ? "オン" : "オフ"),
        of: (entry) => String(listOf(entry).includes(kind)),
        set: (entry, text) => {
          const rest = listOf(entry).filter((k) => k !== kind);
          return { ...entry, allowed_actions: text === "true" ? [...rest, kind] : rest };
        } });
      return wrap;
    });
    return h("div", { class: "entry-part", id: "script-actions" }, h("h4", {}, "スクリプトが出せるAction"),
      h("p", { class: "meta" }, "ギミックの許可にもあるものだけが実行されます。"), h("div", { class: "flags" }, flags));
  }
}

registerSection({ key: "scripts", label: "スクリプト", order: 30, collection: "lua_scripts", create: (context) => new ScriptSection(context) });
