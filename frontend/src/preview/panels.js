// The side panels of the trial: chat with channels, dice, sealed posts and reveals;
// handouts; characters with their statuses; items to pick up and carry; and the game master's controls (manual gimmicks,
// timers, the scene shown). Each draws what the participant's view holds and turns a click
// into one session command through `act`; nothing here decides what may be seen or done.
// `prefix` keeps the element ids of a second participant's panels apart from the author's.
import { button, h } from "../ui/dom.js";
import { confirmInPage } from "../ui/confirm.js";
import { MarkdownBox } from "../ui/markdown.js";

const entries = (value) => (value && typeof value === "object" ? Object.entries(value) : []);
const byOrder = (a, b) => (a[1]?.order ?? 0) - (b[1]?.order ?? 0) || String(a[0]).localeCompare(String(b[0]));

// A list drawn again only when what it shows changed (`shown`, any JSON value): views arrive
// every half second, and a button replaced between a person's press and release takes no click.
const drawnLists = new WeakMap();
// Says whether it drew.
const redraw = (list, shown, parts) => {
  const key = JSON.stringify(shown);
  if (drawnLists.get(list) === key) return false;
  drawnLists.set(list, key);
  list.replaceChildren(...parts());
  return true;
};
const timeOf = (ms) => (typeof ms === "number" ? new Date(ms).toLocaleTimeString("ja-JP", { hour: "2-digit", minute: "2-digit" }) : "");

export class ChatPanel {
  constructor(act, prefix = "") {
    this.act = act;
    this.channel = "main";
    // Rolls sent and not yet answered by a result message, by operation id.
    this.pending = new Map();
    this.channels = h("select", { "aria-label": "チャンネル", id: `${prefix}chat-channel`, onchange: (event) => { this.channel = event.target.value; this.draw(); } });
    this.list = h("ol", { class: "chat-lines", id: `${prefix}chat-lines`, "aria-live": "polite" });
    this.text = h("input", { type: "text", maxlength: "2000", placeholder: "発言", "aria-label": "発言", id: `${prefix}chat-text`,
      onkeydown: (event) => { if (event.key === "Enter" && !event.isComposing) this.sendText(); } });
    this.sealed = h("input", { type: "checkbox", id: `${prefix}chat-sealed` });
    this.dice = h("input", { type: "text", maxlength: "200", value: "2d6", "aria-label": "ダイス", id: `${prefix}dice-command`,
      onkeydown: (event) => { if (event.key === "Enter" && !event.isComposing) this.roll(); } });
    // The same as an S before the command: the result is for the game masters.
    this.secretRoll = h("input", { type: "checkbox", id: `${prefix}dice-secret` });
    this.element = h("section", { class: "trial-panel chat-panel" },
      h("h3", {}, "チャット", this.channels),
      this.list,
      h("div", { class: "row" }, this.text, button("送信", () => this.sendText(), { primary: true, id: `${prefix}chat-send` })),
      h("label", { class: "meta" }, this.sealed, " 伏せて投稿（あとで公開）"),
      h("div", { class: "row" }, this.dice, button("振る", () => this.roll(), { id: `${prefix}dice-roll` })),
      h("div", { class: "row dice-options" },
        h("label", { class: "meta", title: "コマンドの先頭に S を付けるのと同じです" }, this.secretRoll, " シークレット（S）"),
        h("span", { class: "meta dice-hint", id: `${prefix}dice-hint` },
          "例: 2d6+1>=7 ・ 1d100<=50 ・ 3B6>=4 ・ 4d6kh3 ・ 3R6[6]>=4 ・ x3 2d6 ・ choice[a,b] ・ C(10/3) ・ D66 ・ 後ろに空白でコメント")));
  }

  async sendText() {
    const text = this.text.value;
    if (!text.trim()) return;
    const payload = { text, channel_id: this.channel };
    if (this.sealed.checked) payload.secret = true;
    if (await this.act("chat.send", payload, "発言")) {
      this.text.value = "";
      this.sealed.checked = false;
    }
  }

  async roll() {
    const command = this.dice.value.trim();
    if (!command) return;
    const payload = { command, channel_id: this.channel };
    if (this.secretRoll.checked) payload.secret = true;
    const reply = await this.act("dice.request", payload, "ダイスを振");
    const job = reply?.ack?.result?.dice_job;
    if (job) {
      this.secretRoll.checked = false;
      this.pending.set(reply.ack.operation_id ?? job.id, { command, jobId: job.id, channel: this.channel });
      // The result may have come with the same answer.
      this.settle();
      this.draw();
    }
  }

  show(view, gm) {
    this.view = view;
    this.gm = gm;
    const channels = entries(view.channels).filter(([, c]) => !c?.archived);
    if (!channels.some(([id]) => id === this.channel)) this.channel = channels[0]?.[0] ?? "main";
    // An open drop-down stays open while views arrive.
    redraw(this.channels, [this.channel, channels.map(([id, c]) => [id, c?.name ?? id])], () =>
      channels.map(([id, c]) => h("option", { value: id, selected: id === this.channel ? "selected" : null }, c?.name ?? id)));
    this.settle();
    this.draw();
  }

  // Rolls whose result, or the reason they failed, is in the view are no longer waited for.
  settle() {
    for (const message of this.view?.messages ?? [])
      if (message?.kind === "dice" || message?.kind === "dice_failure")
        for (const [key, roll] of this.pending)
          if (key === message.operation_id || roll.jobId === message.dice_job_id) this.pending.delete(key);
  }

  // The lines are drawn again only when what they show changed, so a reveal button pressed
  // stays under the pointer, and the list follows the newest line only when one came.
  draw() {
    const messages = (this.view?.messages ?? []).filter((m) => m && !m.deleted && (m.channel_id ?? "main") === this.channel);
    const pending = [...this.pending].filter(([, roll]) => roll.channel === this.channel);
    const drawn = redraw(this.list, [!!this.gm, messages, pending.map(([key, roll]) => [key, roll.command])], () => [
      ...messages.map((message) => this.line(message)),
      ...pending.map(([key, roll]) => h("li", { class: "chat-line dice pending", dataset: { operationId: key } },
        h("span", { class: "speaker" }, "ダイス"), h("span", { class: "text" }, `${roll.command} … 判定中`)))]);
    if (drawn) this.list.scrollTop = this.list.scrollHeight;
  }

  line(message) {
    const sealed = message.visibility === "sealed" && !message.revealed_at;
    const parts = [h("span", { class: "speaker" }, message.speaker_name ?? ""), h("span", { class: "meta" }, timeOf(message.created_at))];
    if (message.kind === "dice") {
      // The result text as the dice-bot writes it; a repeat's rolls stand on lines of their own.
      parts.push(h("span", { class: "text" }, message.text ?? message.dice_result?.command ?? ""));
      if (message.dice_result?.comment) parts.push(h("span", { class: "meta dice-comment" }, message.dice_result.comment));
    } else if (message.kind === "dice_failure") {
      parts.push(h("span", { class: "badge" }, "振れませんでした"));
      parts.push(h("span", { class: "command" }, message.command ?? ""));
      parts.push(h("span", { class: "text" }, message.text ?? ""));
    } else {
      parts.push(h("span", { class: "text" }, message.text ?? ""));
    }
    if (sealed) parts.push(h("span", { class: "badge" }, "伏せ"));
    if (message.secret) parts.push(h("span", { class: "badge" }, "秘密"));
    if (this.gm && sealed)
      parts.push(button("公開", () => this.act("chat.reveal", { channel_id: message.channel_id ?? "main", message_ids: [message.id] }, "公開"), { quiet: true }));
    if (this.gm && message.kind === "dice" && message.secret)
      parts.push(button("公開", () => this.act("dice.reveal", { message_id: message.id }, "公開"), { quiet: true }));
    return h("li", { class: `chat-line ${message.kind ?? "text"}${sealed ? " sealed" : ""}`, dataset: { messageId: message.id ?? "" } }, ...parts);
  }
}

// Handouts as the viewer may see them, each body drawn as the session draws Markdown. A handout
// enters the session unshared; the game master hands it to everyone or to the participants
// chosen, or takes it back to game masters only. Each handout keeps its elements while it is
// listed, so an opened one stays open and a choice being made stays made.
export class HandoutPanel {
  constructor(act, prefix = "") {
    this.act = act;
    this.prefix = prefix;
    this.shown = new Map();
    this.list = h("ul", { class: "handouts", id: `${prefix}handouts` });
    this.element = h("section", { class: "trial-panel" }, h("h3", {}, "資料"), this.list);
  }

  show(view, gm) {
    const handouts = entries(view.handouts).sort(byOrder);
    // Participants a game master may share with: everyone else who is still in the session.
    const others = entries(view.participants).filter(([, p]) => p && p.role !== "gm" && p.removed !== true && p.banned !== true);
    for (const id of [...this.shown.keys()]) if (!handouts.some(([kept]) => kept === id)) this.shown.delete(id);
    const items = handouts.map(([id, handout]) => {
      let shown = this.shown.get(id);
      if (!shown) {
        shown = this.made(id);
        this.shown.set(id, shown);
      }
      shown.title.textContent = handout?.title || id;
      shown.box.show(typeof handout?.body === "string" ? handout.body : "");
      shown.sharing.hidden = !gm;
      if (gm) this.drawSharing(id, shown, handout?.audience, others);
      return shown.item;
    });
    const listed = items.length === 0 ? [h("li", { class: "empty" }, "見られる資料はありません。")] : items;
    if (listed.length !== this.list.children.length || listed.some((item, at) => this.list.children[at] !== item)) this.list.replaceChildren(...listed);
  }

  made(id) {
    const title = h("span");
    const box = new MarkdownBox({ class: "markdown-box handout-body" });
    const sharing = h("div", { class: "handout-sharing" });
    const item = h("li", { class: "handout", dataset: { handoutId: id } },
      h("details", {}, h("summary", {}, title), box.element), sharing);
    return { item, title, box, sharing, chosen: new Map(), audience: null };
  }

  // Who the handout is shared with now, and the choices of whom to share it with.
  drawSharing(id, shown, audience, others) {
    const key = JSON.stringify(audience ?? null);
    const listedNow = audience?.scope === "participants" && Array.isArray(audience.participant_ids) ? audience.participant_ids : [];
    // A new sharing resets the choices to it; choices being made meanwhile stay.
    if (key !== shown.audience) {
      shown.audience = key;
      shown.chosen = new Map(others.map(([pid]) => [pid, listedNow.includes(pid)]));
    }
    const names = new Map(others.map(([pid, p]) => [pid, p.display_name || pid]));
    const state = audience?.scope === "all" ? "全員に公開中" : audience?.scope === "participants"
      ? (listedNow.length ? `公開中: ${listedNow.map((pid) => names.get(pid) ?? pid).join("、")}` : "GMだけ（公開先なし）")
      : "GMだけ（未公開）";
    const publish = (audienceNext, what) => this.act("handout.publish", { handout_id: id, audience: audienceNext }, what);
    const choices = others.map(([pid, p]) => {
      const box = h("input", { type: "checkbox", checked: shown.chosen.get(pid) === true, dataset: { participantId: pid },
        onchange: (event) => shown.chosen.set(pid, event.target.checked) });
      return h("label", { class: "flag", title: p.role === "spectator" ? "見学" : "プレイヤー" }, box, names.get(pid));
    });
    const fresh = [
      audience?.scope !== "all" ? button("全員に公開", () => publish({ scope: "all" }, "資料を公開"), { quiet: true }) : null,
      h("span", { class: "meta handout-shared" }, state),
      others.length ? h("div", { class: "handout-choices" }, choices,
        button("選んだ参加者に公開", () => publish({ scope: "participants", participant_ids: others.map(([pid]) => pid).filter((pid) => shown.chosen.get(pid)) }, "資料を公開"),
          { quiet: true, id: null })) : null,
      audience?.scope !== "gm" && !(audience?.scope === "participants" && listedNow.length === 0)
        ? button("GMだけに戻す", () => publish({ scope: "gm" }, "資料の公開をやめ"), { quiet: true }) : null,
    ];
    // Drawn again only when what it shows changed, so a box being ticked is not replaced under the pointer.
    const drawn = JSON.stringify([key, others.map(([pid, p]) => [pid, p.display_name, p.role]), [...shown.chosen]]);
    if (drawn === shown.drawn) return;
    shown.drawn = drawn;
    shown.sharing.replaceChildren(...fresh.filter(Boolean));
  }
}

export class CharacterPanel {
  constructor(act, prefix = "") {
    this.act = act;
    this.list = h("ul", { class: "characters", id: `${prefix}characters` });
    this.name = h("input", { type: "text", maxlength: "80", placeholder: "名前", "aria-label": "キャラクター名", id: `${prefix}character-name` });
    this.adding = h("div", { class: "row" }, this.name, button("作る", () => this.create(), { iconName: "Plus", id: `${prefix}character-create` }));
    this.element = h("section", { class: "trial-panel" }, h("h3", {}, "キャラクター"), this.list, this.adding);
  }
  // A new character starts with the two statuses most sessions count.
  async create() {
    const name = this.name.value.trim();
    if (!name) return;
    const statuses = [{ id: "hp", name: "HP", value: 10, max: 10 }, { id: "mp", name: "MP", value: 5, max: 5 }];
    if (await this.act("character.create", { character: { name, statuses } }, "キャラクターを作")) this.name.value = "";
  }
  show(view, gm) {
    this.adding.hidden = !gm;
    const characters = entries(view.characters).sort(byOrder);
    redraw(this.list, characters, () => (characters.length === 0 ? [h("li", { class: "empty" }, "キャラクターはいません。")] :
      characters.map(([id, character]) => h("li", { class: "character", dataset: { characterId: id } },
        h("div", { class: "name" }, character?.name ?? id),
        h("ul", { class: "statuses" }, (Array.isArray(character?.statuses) ? character.statuses : []).map((status) =>
          h("li", { class: "status", dataset: { statusId: status?.id ?? "" } },
            h("span", {}, status?.name ?? status?.id ?? ""),
            h("span", { class: "value" }, status?.max !== undefined && status?.max !== null ? `${status.value} / ${status.max}` : String(status?.value ?? "")),
            typeof status?.value === "number" && status?.id ? [
              button("", () => this.act("character.status", { character_id: id, status_id: status.id, value: -1, mode: "add" }, "ステータスを変更"), { iconName: "Minus", quiet: true, title: "1減らす" }),
              button("", () => this.act("character.status", { character_id: id, status_id: status.id, value: 1, mode: "add" }, "ステータスを変更"), { iconName: "Plus", quiet: true, title: "1増やす" }),
            ] : null)))))));
  }
}

// Objects of the scene that may be taken along, and the items the participant holds (a game
// master sees everyone's). Whether something is near enough, or is anyone's to take, is the
// session's answer.
export class ItemPanel {
  constructor(act, prefix = "") {
    this.act = act;
    this.near = h("ul", { class: "items", id: `${prefix}storable-objects` });
    this.held = h("ul", { class: "items", id: `${prefix}items` });
    this.element = h("section", { class: "trial-panel" }, h("h3", {}, "アイテム"),
      h("h4", {}, "拾えるもの"), this.near, h("h4", {}, "持ち物"), this.held);
  }
  // Half a metre ahead of the participant's body, where a put-down item lands.
  static ahead(own) {
    const at = Array.isArray(own?.body_position) ? own.body_position : [0, 0, 0];
    const [x, y, z, w] = Array.isArray(own?.body_rotation) ? own.body_rotation : [0, 0, 0, 1];
    const yaw = Math.atan2(2 * (w * y + x * z), 1 - 2 * (y * y + x * x));
    return [at[0] - Math.sin(yaw) * 0.5, at[1], at[2] - Math.cos(yaw) * 0.5];
  }
  show(view, gm) {
    // A put-down item lands ahead of where the participant stands when the button is clicked.
    this.view = view;
    const items = entries(view.items);
    const storable = entries(view.objects).filter(([id, object]) => object?.components?.interaction?.storable === true && !view.items?.[id]);
    redraw(this.near, storable.map(([id, object]) => [id, object?.name ?? id]), () => (storable.length === 0 ? [h("li", { class: "empty" }, "拾えるものはありません。")] :
      storable.map(([id, object]) => h("li", { class: "item", dataset: { objectId: id } },
        h("span", {}, object?.name ?? id),
        button("拾う", () => this.act("item.store", { object_id: id }, "拾え"), { quiet: true })))));
    const own = (item) => item?.owner_participant_id === view.participant_id;
    redraw(this.held, [gm, items.map(([id, item]) => [id, item?.name ?? id, item?.description || null, own(item)])], () => (items.length === 0 ? [h("li", { class: "empty" }, "持ち物はありません。")] :
      items.map(([id, item]) => h("li", { class: "item", dataset: { itemId: id } },
        h("span", { title: item?.description || null }, item?.name ?? id),
        own(item)
          ? button("置く", () => this.act("item.retrieve", { object_id: id, position: ItemPanel.ahead(this.view.participants?.[this.view.participant_id]) }, "置け"), { quiet: true })
          : gm ? button("戻す", () => this.act("item.reclaim", { object_id: id }, "戻せ"), { quiet: true }) : null))));
  }
}

export class ControlPanel {
  constructor(act) {
    this.act = act;
    this.scenes = h("select", { "aria-label": "シーン", id: "trial-scene", onchange: (event) => this.act("scene.activate", { scene_id: event.target.value }, "シーンを切り替え") });
    this.gimmicks = h("div", { class: "gimmicks", id: "manual-gimmicks" });
    this.timers = h("ul", { class: "timers", id: "timers" });
    this.seconds = h("input", { type: "number", min: "1", max: "86400", value: "60", "aria-label": "タイマーの秒数", id: "timer-seconds" });
    this.element = h("section", { class: "trial-panel gm-controls" },
      h("h3", {}, "GM操作"),
      h("div", { class: "field" }, h("label", { for: "trial-scene" }, "シーン"), this.scenes),
      h("h4", {}, "手動ギミック"), this.gimmicks,
      h("h4", {}, "タイマー"), this.timers,
      h("div", { class: "row" }, this.seconds, h("span", { class: "meta" }, "秒"),
        button("開始", () => this.act("timer.start", { duration_ms: Math.round(Number(this.seconds.value) * 1000), name: "タイマー" }, "タイマーを開始"), { id: "timer-start" })));
  }

  // Running timers count down between views.
  countDown() {
    for (const span of this.timers.querySelectorAll(".remaining[data-due]"))
      if (span.dataset.due) span.textContent = remainingText({ due_at: Number(span.dataset.due) });
  }

  async run(id, control) {
    if (control.confirm_before_run && !(await confirmInPage(`「${control.title || id}」を実行しますか？`))) return;
    await this.act("automation.run", control.confirm_before_run ? { automation_id: id, confirmed: true } : { automation_id: id }, "ギミックを実行");
  }

  show(view, gm) {
    this.element.hidden = !gm;
    if (!gm) return;
    const scenes = entries(view.scene_presets).sort(byOrder);
    redraw(this.scenes, [view.active_scene_id, scenes.map(([id, scene]) => [id, scene?.title ?? id])], () =>
      scenes.map(([id, scene]) => h("option", { value: id, selected: id === view.active_scene_id ? "selected" : null }, scene?.title ?? id)));
    // A pick the session refused goes back to the scene it shows.
    if (scenes.some(([id]) => id === view.active_scene_id) && this.scenes.value !== view.active_scene_id) this.scenes.value = view.active_scene_id;
    const controls = entries(view.manual_controls).sort(byOrder);
    redraw(this.gimmicks, controls, () => (controls.length === 0 ? [h("p", { class: "empty" }, "手動で動かすギミックはありません。")] :
      controls.map(([id, control]) => {
        const run = button(control?.title || id, () => this.run(id, control ?? {}), { iconName: "Play", disabled: control?.enabled === false, quiet: true, id: null });
        run.dataset.automationId = id;
        return run;
      })));
    const timers = entries(view.timers);
    redraw(this.timers, timers, () => (timers.length === 0 ? [h("li", { class: "empty" }, "動いているタイマーはありません。")] :
      timers.map(([id, timer]) => h("li", { class: "timer", dataset: { timerId: id } },
        h("span", {}, timer?.name ?? id),
        h("span", { class: "meta remaining", dataset: { due: timer?.paused ? "" : String(timer?.due_at ?? "") } }, remainingText(timer)),
        timer?.paused ? button("再開", () => this.act("timer.resume", { timer_id: id }, "タイマーを再開"), { quiet: true })
          : button("一時停止", () => this.act("timer.pause", { timer_id: id }, "タイマーを止め"), { quiet: true }),
        button("取り消す", () => this.act("timer.cancel", { timer_id: id }, "タイマーを取り消"), { quiet: true })))));
  }
}

const remainingText = (timer) => {
  const left = timer?.paused || typeof timer?.due_at !== "number" ? timer?.remaining_ms : timer.due_at - Date.now();
  return typeof left === "number" ? `残り ${Math.max(0, Math.ceil(left / 1000))} 秒` : "";
};
