// The code editor of a Lua script: CodeMirror with line numbers, monospace text and Lua's
// highlighting. A compile problem the native side found is marked at its line, with its message
// shown under that line; the mark moves with the text typed above it.
//
// The editor's element stands in for an input where an EditField keeps a value: its `value` is
// the text, so typed code outlives new answers and refusals as any field's input does.
import { EditorState, StateEffect, StateField, RangeSetBuilder } from "@codemirror/state";
import { Decoration, EditorView, GutterMarker, WidgetType, drawSelection, gutterLineClass, highlightActiveLine,
  highlightActiveLineGutter, keymap, lineNumbers } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { HighlightStyle, StreamLanguage, bracketMatching, indentOnInput, syntaxHighlighting } from "@codemirror/language";
import { lua } from "@codemirror/legacy-modes/mode/lua";
import { tags } from "@lezer/highlight";
import { h } from "../ui/dom.js";

// Colours that read on the window's dark panels.
const luaColours = HighlightStyle.define([
  { tag: tags.keyword, color: "#c99cf0" },
  { tag: [tags.string, tags.special(tags.string)], color: "#9fd88a" },
  { tag: tags.number, color: "#f2b36b" },
  { tag: [tags.comment, tags.lineComment, tags.blockComment], color: "#7d909e", fontStyle: "italic" },
  { tag: [tags.variableName, tags.standard(tags.variableName)], color: "#e8eef2" },
  { tag: tags.bool, color: "#f2b36b" },
]);

// { at: a position in the line, message } or null.
const setProblem = StateEffect.define();

class ProblemMessage extends WidgetType {
  constructor(message) {
    super();
    this.message = message;
  }
  eq(other) {
    return other.message === this.message;
  }
  toDOM() {
    return h("div", { class: "cm-problem-message", role: "alert" }, this.message);
  }
}
const problemGutter = new (class extends GutterMarker {
  elementClass = "cm-problem-gutter";
})();

const decorationsOf = (state, problem) => {
  if (!problem) return { lines: Decoration.none, gutter: new RangeSetBuilder().finish() };
  const line = state.doc.lineAt(Math.min(problem.at, state.doc.length));
  const lines = Decoration.set([
    Decoration.line({ class: "cm-problem-line" }).range(line.from),
    Decoration.widget({ widget: new ProblemMessage(problem.message), block: true, side: 1 }).range(line.to),
  ]);
  const gutter = new RangeSetBuilder();
  gutter.add(line.from, line.from, problemGutter);
  return { lines, gutter: gutter.finish() };
};

const problemField = StateField.define({
  create: () => ({ problem: null, ...decorationsOf(null, null) }),
  update(value, transaction) {
    let problem = value.problem;
    if (problem && transaction.docChanged) problem = { ...problem, at: transaction.changes.mapPos(problem.at) };
    for (const effect of transaction.effects) if (effect.is(setProblem)) problem = effect.value;
    if (problem === value.problem && !transaction.docChanged) return value;
    return { problem, ...decorationsOf(transaction.state, problem) };
  },
  provide: (field) => [EditorView.decorations.from(field, (value) => value.lines), gutterLineClass.from(field, (value) => value.gutter)],
});

export class LuaEditor {
  // `onSave()` runs on Ctrl+S.
  constructor({ label, onSave }) {
    this.element = h("div", { class: "lua-editor", "aria-label": label });
    this.view = new EditorView({
      parent: this.element,
      state: EditorState.create({
        doc: "",
        extensions: [
          lineNumbers(), highlightActiveLineGutter(), history(), drawSelection(), indentOnInput(), bracketMatching(),
          highlightActiveLine(), StreamLanguage.define(lua), syntaxHighlighting(luaColours),
          EditorState.tabSize.of(2), problemField,
          keymap.of([{ key: "Mod-s", preventDefault: true, run: () => { onSave?.(); return true; } }, ...defaultKeymap, ...historyKeymap, indentWithTab]),
          // Escape stays in the editor: a field gives its input up on Escape, a code editor does not.
          EditorView.domEventHandlers({ keydown: (event) => { if (event.key === "Escape") event.stopPropagation(); } }),
          EditorView.contentAttributes.of({ "aria-label": label, spellcheck: "false", autocapitalize: "off", autocorrect: "off" }),
        ],
      }),
    });
    const view = this.view;
    Object.defineProperty(this.element, "value", {
      get: () => view.state.doc.toString(),
      set: (text) => {
        if (text !== view.state.doc.toString()) view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
      },
    });
  }

  // The problem at a line (counted from 1), or none.
  showProblem(problem) {
    let value = null;
    if (problem && Number.isInteger(problem.line) && problem.line >= 1) {
      const doc = this.view.state.doc;
      value = { at: doc.line(Math.min(problem.line, doc.lines)).from, message: problem.message };
    }
    this.view.dispatch({ effects: setProblem.of(value) });
  }
  // The line of the problem shown now, or null.
  problemLine() {
    const problem = this.view.state.field(problemField).problem;
    return problem ? this.view.state.doc.lineAt(Math.min(problem.at, this.view.state.doc.length)).number : null;
  }
  focus() {
    this.view.focus();
  }
}
