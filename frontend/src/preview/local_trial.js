// The local trial of a draft: a session run by the native side from the draft's document,
// with the author as its game master. The page draws the author's view of it, walks the
// author's avatar, ticks the session while it runs and turns clicks into session commands.
// Up to two other participants (players or spectators) can be joined beside the author, each
// with its own view drawn in a panel of its own, 3D view included, so the author sees what those
// audiences see (a player and a spectator side by side, say) and can walk them there. Leaving
// ends the session; the draft and the project's files stay as they were.
import { failureCode } from "../native/shared.js";
import { button, h } from "../ui/dom.js";
import { ChatPanel, CharacterPanel, ControlPanel, HandoutPanel, ItemPanel } from "./panels.js";
import { GuestSession, TrialSession } from "./trial_session.js";
import { TrialView } from "./trial_view.js";

const tickEveryMs = 500;
const posesEveryMs = 150;
const guestRoles = { pl: "プレイヤー", spectator: "見学" };

// `notices` is the window's status line (showError, showStatus, clearError): the entry's own,
// since a copy bundled here would write into elements the window never shows.
export class LocalTrial {
  constructor({ worldId, draftId, onLeave, notices }) {
    this.notices = notices;
    this.session = new TrialSession(worldId, draftId);
    this.onLeave = onLeave;
    const act = (type, payload, what) => this.act(type, payload, what);
    this.view = new TrialView({ onPresence: (pose) => this.presence(pose), keysAnywhere: true,
      onPhysics: (kind, report) => this.session.open && this.session.physics(kind, report).catch((failure) => this.notices.showError(failure, "物理の結果を送れません")) });
    this.chat = new ChatPanel(act);
    this.handouts = new HandoutPanel(act);
    this.characters = new CharacterPanel(act);
    this.controls = new ControlPanel(act);
    this.items = new ItemPanel(act);
    this.roleNote = h("span", { class: "meta", id: "trial-role" });
    this.guests = [new GuestPanel(this.session, notices, "local-guest", "guest-"), new GuestPanel(this.session, notices, "local-guest-2", "guest2-")];
    this.guest = this.guests[0];
    this.guestRole = h("select", { "aria-label": "参加者の役割", id: "guest-role" },
      ...Object.entries(guestRoles).map(([value, label]) => h("option", { value }, label)));
    this.guestName = h("input", { type: "text", maxlength: "40", value: "ゲスト", "aria-label": "参加者の表示名", id: "guest-name" });
    this.joining = h("span", { class: "guest-join" }, this.guestRole, this.guestName,
      button("参加者を追加", () => this.join(), { iconName: "Plus", id: "guest-join" }));
    this.element = h("div", { class: "local-trial", dataset: { testid: "local-trial" } },
      h("div", { class: "toolbar" },
        button("試遊を終了", () => this.leave(), { iconName: "X", id: "trial-stop" }),
        h("span", { class: "draft-title" }, "ローカル試遊"), this.roleNote,
        h("span", { class: "meta" }, "W/A/S/D または矢印キーで歩く · Shift で走る · Space で跳ぶ · C でしゃがむ"),
        this.joining),
      this.view.element,
      h("aside", { class: "trial-side" }, this.controls.element, this.chat.element, this.items.element, this.characters.element, this.handouts.element),
      h("div", { class: "trial-guests" }, ...this.guests.map((guest) => guest.element)));
    for (const guest of this.guests) guest.onChange = () => this.guestsChanged();
    this.session.onView((view) => this.draw(view));
  }

  // A new participant takes the first guest's place that is free; with both taken, no more join.
  async join() {
    const free = this.guests.find((guest) => !guest.session.joined);
    if (free) await free.join(this.guestRole.value, this.guestName.value);
  }
  guestsChanged() {
    const joined = this.guests.filter((guest) => !guest.element.hidden).length;
    this.element.classList.toggle("with-guest", joined > 0);
    this.joining.hidden = joined === this.guests.length;
  }

  async open(draftRevision) {
    await this.session.start(draftRevision);
    // Ready, the author enters the scene at its spawn point and may report presence.
    await this.act("participant.ready", {}, "試遊に参加");
    this.view.attach();
    this.ticking = setInterval(() => this.tick(), tickEveryMs);
    this.posing = setInterval(() => this.poses(), posesEveryMs);
    document.body.dataset.trial = "running";
  }

  draw(view) {
    const gm = this.session.isGm();
    const missing = view.entry_requirements?.unavailable_asset_ids ?? [];
    const missingText = missing.length ? `このシーンで使えない素材があります: ${missing.join("、")}` : "";
    if (missingText && missingText !== this.missingText) this.notices.showStatus(missingText);
    this.missingText = missingText;
    this.roleNote.textContent = gm ? "GMとして参加中" : view.role === "spectator" ? "見学として参加中" : "プレイヤーとして参加中";
    this.view.show(view);
    this.chat.show(view, gm);
    this.handouts.show(view, gm);
    this.characters.show(view, gm);
    this.controls.show(view, gm);
    this.items.show(view, gm);
    document.body.dataset.trialRevision = String(view.state_revision ?? "");
  }

  // One command; a refusal is shown with its message and the trial goes on.
  async act(type, payload, what) {
    this.notices.clearError();
    try {
      return await this.session.command(type, payload);
    } catch (failure) {
      this.notices.showError(failure, `${what}できません`);
      return null;
    }
  }

  // A pose the session took without anything else changing comes back without a view; the
  // view is read again once the walk pauses, so that it shows where the session has the author.
  presence(pose) {
    if (!this.session.open || this.sendingPresence) return;
    this.sendingPresence = true;
    clearTimeout(this.rereading);
    this.session.presence(pose)
      .then((reply) => {
        if (!reply?.state) this.rereading = setTimeout(() => this.session.open && this.session.reread().catch(() => {}), 300);
      })
      .catch((failure) => this.notices.showError(failure, "位置を送れません"))
      .finally(() => { this.sendingPresence = false; });
  }

  // The others' avatars play what their presence says, in the author's view and in each guest's;
  // asked for only while someone else is in the viewer's scene.
  poses() {
    if (!this.session.open || this.posesAsked) return;
    const others = (view) => Object.entries(view?.participants ?? {}).some(([id, p]) => id !== view.participant_id && p?.connected && p?.body_position);
    const asks = [];
    if (others(this.session.view)) asks.push(this.session.poses().then((reply) => this.view.showPoses(reply?.poses ?? {})));
    for (const guest of this.guests)
      if (guest.session.joined && guest.view && others(guest.session.view))
        asks.push(this.session.poses(guest.session.guest).then((reply) => guest.view.showPoses(reply?.poses ?? {})));
    if (!asks.length) return;
    this.posesAsked = true;
    Promise.allSettled(asks).finally(() => { this.posesAsked = false; });
  }

  tick() {
    this.controls.countDown();
    if (!this.session.open || this.ticks > 0) return;
    this.ticks = 1;
    for (const guest of this.guests)
      if (guest.session.joined) guest.session.reread().catch((failure) => this.notices.showError(failure, "参加者の画面を読み直せません"));
    this.session.tick()
      .catch((failure) => {
        // A trial ended elsewhere (the draft deleted, the project closed) ends here too.
        if (failureCode(failure) === "preview_closed") this.close("試遊は終了しました。");
      })
      .finally(() => { this.ticks = 0; });
  }

  close(note) {
    clearInterval(this.ticking);
    clearInterval(this.posing);
    for (const guest of this.guests) guest.end();
    this.view.detach();
    this.session.open = false;
    delete document.body.dataset.trial;
    if (note) this.notices.showStatus(note);
  }

  // Ends the trial; `back` returns to the editor afterwards.
  async leave(back = true) {
    this.close();
    try {
      await this.session.stop();
    } catch (failure) {
      this.notices.showError(failure, "試遊を終了できません");
    }
    if (back) this.onLeave?.();
  }
}

// A guest's side of the trial: joining it, its own 3D view (walked with the keys while it has
// the focus, with buttons to jump and crouch), its own chat, handouts and characters as its view
// gives them. It ends with the trial. `prefix` keeps its element ids apart from the other
// guest's ("guest-", "guest2-").
class GuestPanel {
  constructor(trial, notices, guest, prefix) {
    this.notices = notices;
    this.session = new GuestSession(trial, guest);
    this.view = null;
    const act = (type, payload, what) => this.act(type, payload, what);
    this.chat = new ChatPanel(act, prefix);
    this.handouts = new HandoutPanel(act, prefix);
    this.characters = new CharacterPanel(act, prefix);
    this.items = new ItemPanel(act, prefix);
    this.title = h("h3", { id: `${prefix}title` });
    this.viewSlot = h("div", { class: "guest-view-slot" });
    this.crouchButton = button("しゃがむ", () => this.crouch(), { id: `${prefix}crouch`, quiet: true });
    this.element = h("aside", { class: "trial-side trial-guest", dataset: { testid: `${prefix}panel` }, hidden: true },
      h("section", { class: "trial-panel" }, this.title, this.viewSlot,
        h("p", { class: "meta" }, "画面をクリックすると W/A/S/D または矢印キーで歩けます · Space で跳ぶ · C でしゃがむ"),
        h("div", { class: "row" }, button("跳ぶ", () => this.view?.jump(), { id: `${prefix}jump`, quiet: true }), this.crouchButton,
          button("退出", () => this.leave(), { iconName: "X", id: `${prefix}leave`, quiet: true }))),
      this.chat.element, this.items.element, this.characters.element, this.handouts.element);
    this.session.onView((view) => this.draw(view));
    this.onChange = () => {};
  }

  async join(role, name) {
    this.notices.clearError();
    try {
      await this.session.join(role, name);
      // Ready, the guest enters the scene and may report where it stands.
      await this.act("participant.ready", {}, "参加");
      this.show(true);
      if (!this.view) {
        this.view = new TrialView({ onPresence: (pose) => this.presence(pose), keysAnywhere: false });
        this.view.element.classList.add("guest-viewport");
        this.viewSlot.append(this.view.element);
      }
      if (this.session.view) this.view.show(this.session.view);
      this.view.attach();
      this.crouchButton.classList.toggle("primary", Boolean(this.view.crouching));
    } catch (failure) {
      this.notices.showError(failure, "参加者を追加できません");
    }
  }

  async leave() {
    this.show(false);
    this.view?.stop();
    try {
      await this.session.leave();
    } catch (failure) {
      this.notices.showError(failure, "参加者を退出させられません");
    }
  }

  // The trial ended: the guest went with it.
  end() {
    this.session.joined = false;
    this.view?.detach();
    this.show(false);
  }

  show(joined) {
    this.element.hidden = !joined;
    this.onChange(joined);
  }

  draw(view) {
    const own = this.session.own();
    this.title.textContent = `${own?.display_name ?? "参加者"}（${guestRoles[view.role] ?? view.role}）の画面`;
    this.element.dataset.role = view.role ?? "";
    if (this.session.joined && this.view?.running) this.view.show(view);
    this.chat.show(view, false);
    this.handouts.show(view, false);
    this.characters.show(view, false);
    this.items.show(view, false);
  }

  async act(type, payload, what) {
    this.notices.clearError();
    try {
      return await this.session.command(type, payload);
    } catch (failure) {
      this.notices.showError(failure, `参加者が${what}できません`);
      return null;
    }
  }

  // As the author's: one pose on its way at a time, and the guest's view read again once the
  // walk pauses, so that it shows where the session has the guest.
  presence(pose) {
    if (!this.session.joined || this.sendingPresence) return;
    this.sendingPresence = true;
    clearTimeout(this.rereading);
    this.session.presence(pose)
      .then((reply) => {
        if (!reply?.state) this.rereading = setTimeout(() => this.session.joined && this.session.reread().catch(() => {}), 300);
      })
      .catch((failure) => this.notices.showError(failure, "参加者の位置を送れません"))
      .finally(() => { this.sendingPresence = false; });
  }

  crouch() {
    this.crouchButton.classList.toggle("primary", Boolean(this.view?.toggleCrouch()));
  }
}
