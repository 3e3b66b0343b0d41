// The web account: sign in and out, the draft edit mode, and the web worlds that MCP-driven
// editing may change. Each step is one action; the native side answers with what to show.
import * as native from "../native/adapter.js";
import { button, h } from "../ui/dom.js";
import { fill, section, workLine } from "./work.js";

const scopeText = (view) =>
  view.scope === "owned" ? "自分のワールドすべて（新しいワールドも作成できます）"
    : view.scope === "selected" ? `選んだワールド ${view.world_count ?? view.selected?.length ?? 0} 件${view.allow_create ? "（新しいワールドも作成できます）" : ""}`
      : "まだ決めていません";

export const webAccountService = ({ onChange } = {}) => {
  const line = workLine("account");
  const body = h("div", { class: "account-body", id: "account-body" });
  const act = async (action, what) => {
    line.progress(undefined, `${what}…`);
    const answer = await line.run("web_account", `${what}できません`, () => native.webAccount(action));
    line.progress(null, "");
    if (answer.ok) {
      draw(answer.value);
      onChange?.(answer.value);
    }
    return answer;
  };
  const open = () => act({ type: "open" }, "Web版のアカウントを確認");

  const loginForm = (view) => {
    const email = h("input", { type: "email", id: "account-email", "aria-label": "メールアドレス", autocomplete: "username" });
    const password = h("input", { type: "password", id: "account-password", "aria-label": "パスワード", autocomplete: "current-password" });
    return h("form", { class: "account-login", onsubmit: (event) => {
      event.preventDefault();
      const action = { type: "login", email: email.value, password: password.value };
      password.value = "";
      act(action, "ログイン");
    } },
    view.expired ? h("p", { class: "meta" }, "ログインの有効期限が切れました。もう一度ログインしてください。") : h("p", { class: "meta" }, "Web版のアカウントでログインします。"),
    h("div", { class: "field" }, h("label", { for: "account-email" }, "メールアドレス"), email),
    h("div", { class: "field" }, h("label", { for: "account-password" }, "パスワード"), password),
    h("div", { class: "row" }, h("button", { type: "submit", class: "primary", id: "account-login" }, "ログイン"),
      button("閉じる", () => act({ type: "cancel" }, "閉じる"), { quiet: true })));
  };
  const scopeEditor = (view) => {
    const owned = h("input", { type: "radio", name: "account-scope", value: "owned", checked: view.scope !== "selected", id: "account-scope-owned" });
    const selected = h("input", { type: "radio", name: "account-scope", value: "selected", checked: view.scope === "selected", id: "account-scope-selected" });
    const allow = h("input", { type: "checkbox", checked: view.allow_create, id: "account-allow-create" });
    const boxes = view.worlds.map((world) => [world.id, h("input", { type: "checkbox", checked: view.selected.includes(world.id), dataset: { worldId: world.id } }), world.name]);
    return h("div", { class: "account-scope" },
      h("p", { class: "meta" }, `${view.display_name} さん: Web版のMCPで変更してよいワールド`),
      h("label", { class: "check" }, owned, "自分のワールドすべて"),
      h("label", { class: "check" }, selected, "選んだワールドだけ"),
      h("ul", { class: "account-worlds" }, boxes.map(([, box, name]) => h("li", {}, h("label", { class: "check" }, box, name)))),
      view.worlds.length === 0 ? h("p", { class: "empty" }, "Web版にワールドがありません。") : null,
      h("label", { class: "check" }, allow, "新しいワールドの作成も許可する"),
      h("div", { class: "row" },
        button("保存", () => act({ type: "save", scope: selected.checked ? "selected" : "owned",
          worlds: boxes.filter(([, box]) => box.checked).map(([id]) => id), allow_create: owned.checked || allow.checked }, "MCPの範囲を保存"), { primary: true, id: "account-scope-save" }),
        button("戻る", open, { quiet: true })));
  };
  const settings = (view) => {
    const choice = (mode, label) => h("label", { class: "check" },
      h("input", { type: "radio", name: "account-mode", value: mode, checked: view.mode === mode, onchange: () => act({ type: "set_edit_mode", mode }, "編集モードを保存") }), label);
    return h("div", { class: "account-settings" },
      h("p", { class: "meta" }, "Web版の下書きをMCPで編集するとき:"),
      choice("overwrite", "下書きをそのまま編集する"),
      choice("copy", "下書きの複製を作って編集する"),
      h("div", { class: "row" }, button("戻る", open, { quiet: true })));
  };

  const draw = (view) => {
    body.dataset.kind = view.kind;
    switch (view.kind) {
      case "login":
        return fill(body, loginForm(view));
      case "account":
        return fill(body,
          h("p", { id: "account-name" }, `${view.display_name} さんでログインしています。`),
          h("p", { class: "meta", id: "account-scope" }, `MCPで変更できる範囲: ${scopeText(view)}`),
          h("div", { class: "row" },
            button("MCPの範囲を編集", () => act({ type: "edit" }, "MCPの範囲を読み込み"), { quiet: true, id: "account-edit" }),
            button("編集モード", () => act({ type: "settings" }, "編集モードを読み込み"), { quiet: true, id: "account-settings" }),
            button("ログアウト", () => act({ type: "logout" }, "ログアウト"), { quiet: true, danger: true, id: "account-logout" })));
      case "offline":
        return fill(body, h("p", { class: "meta" }, "Web版に接続できませんでした。ネットワークを確認してください。"),
          h("div", { class: "row" }, button("もう一度確認", open, { quiet: true })));
      case "scope":
        return fill(body, scopeEditor(view));
      case "settings":
        return fill(body, settings(view));
      default:
        return fill(body,
          view.remote_logout_failed ? h("p", { class: "service-error" }, "Web版からのログアウトを確認できませんでした。") : null,
          button("Web版のアカウント", open, { iconName: "RefreshCw", id: "account-open" }));
    }
  };
  draw({ kind: "closed", remote_logout_failed: false });
  return section("service-account", "Web版のアカウント", body, line.element);
};
