// The dice-bot that Japanese tabletop tools share (bcdice, its DiceBot system), with its dice
// fixed, beside our roller.
//
//   node oracle.mjs compare ROLLER TABLE.json   rolls the table on both sides and compares them
//   node oracle.mjs roll < [{command, dice}]    the dice-bot's answers, for the window test
//
// A row of the table: {"command", "dice": faces in the order they are drawn}, and
//   "reason": the reason our roller gives where neither side takes the command;
//   "error": true where the dice-bot answers with a text saying what is wrong, which ours gives
//            as the reason it refuses the command;
//   "ours": {"text"} or {"refused"}, with "why": a difference kept on purpose.
// The comparison: taken or refused, the text byte for byte, secrecy, 成功/失敗, the totals and
// success counts inside the text, and that both sides drew exactly the table's dice.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { DynamicLoader } = require("bcdice");
const DiceBot = await new DynamicLoader().dynamicLoad("DiceBot");

function oracle(command, dice = []) {
  const system = new DiceBot(command);
  const faces = [...dice];
  const sides = [];
  system.randomizer.$random = (n) => {
    sides.push(n);
    if (faces.length === 0) throw new Error(`more dice than the table gives (a die of ${n} sides)`);
    return faces.shift();
  };
  try {
    const result = system.eval();
    if (!result) return { taken: false, sides };
    return { taken: true, text: result.text, secret: result.secret, success: result.success ? true : result.failure ? false : undefined, sides };
  } catch (failure) {
    return { taken: false, thrown: String(failure?.message ?? failure), sides };
  }
}

// The last value of each roll in a text ("#1\n(1D6) ＞ 4\n\n#2\n…"), 成功/失敗 left aside.
function lastValues(text) {
  return text.split("\n\n").map((block) => {
    const parts = block.replace(/^#\d+\n/, "").split(" ＞ ");
    if (parts.at(-1) === "成功" || parts.at(-1) === "失敗") parts.pop();
    return parts.at(-1);
  });
}

function expectedValues(result) {
  const rolls = result.rolls ?? [result];
  return rolls.map((roll) => {
    if (roll.success_count !== undefined) return `成功数${roll.success_count}`;
    if (roll.max !== undefined) return `${roll.max}/${roll.total}(最大/合計)`;
    if (roll.total !== undefined) return String(roll.total);
    return undefined;
  });
}

function check(row, ours, theirs) {
  const problems = [];
  const dice = row.dice ?? [];
  if (row.ours) {
    if (!row.why) problems.push("a kept difference needs its reason (why)");
    if (row.ours.text !== undefined && (!ours.taken || ours.text !== row.ours.text))
      problems.push(`ours: ${JSON.stringify(ours.text ?? ours.reason)}, kept as ${JSON.stringify(row.ours.text)}`);
    if (row.ours.refused !== undefined && (ours.taken || ours.reason !== row.ours.refused))
      problems.push(`ours: ${JSON.stringify(ours.text ?? ours.reason)}, kept as refused with ${JSON.stringify(row.ours.refused)}`);
    if (theirs.taken && ours.taken && theirs.text === ours.text) problems.push("the dice-bot now gives the same text: the difference is gone");
    return problems;
  }
  if (row.error) {
    if (!theirs.taken) problems.push(`the dice-bot takes nothing (${theirs.thrown ?? "no answer"})`);
    else if (ours.taken || ours.reason !== theirs.text)
      problems.push(`ours: ${JSON.stringify(ours.text ?? ours.reason)}, the dice-bot's error: ${JSON.stringify(theirs.text)}`);
    return problems;
  }
  if (ours.taken !== theirs.taken) {
    problems.push(`ours ${ours.taken ? "takes" : "refuses"} ${JSON.stringify(ours.text ?? ours.reason)}, ` +
                  `the dice-bot ${theirs.taken ? "takes" : "refuses"} ${JSON.stringify(theirs.text ?? theirs.thrown ?? null)}`);
    return problems;
  }
  if (!ours.taken) {
    if (row.reason !== undefined && ours.reason !== row.reason) problems.push(`our reason ${JSON.stringify(ours.reason)}, the table's ${JSON.stringify(row.reason)}`);
    return problems;
  }
  if (ours.text !== theirs.text) problems.push(`text\n    ours:      ${JSON.stringify(ours.text)}\n    dice-bot:  ${JSON.stringify(theirs.text)}`);
  if (ours.secret !== theirs.secret) problems.push(`secret: ours ${ours.secret}, the dice-bot ${theirs.secret}`);
  if (ours.result.success !== theirs.success) problems.push(`success: ours ${ours.result.success}, the dice-bot ${theirs.success}`);
  const wanted = expectedValues(ours.result);
  const shown = lastValues(theirs.text);
  wanted.forEach((value, i) => {
    if (value !== undefined && value !== shown[i]) problems.push(`value of roll ${i + 1}: ours ${value}, the dice-bot shows ${shown[i]}`);
  });
  if (ours.draws !== theirs.sides.length) problems.push(`dice drawn: ours ${ours.draws}, the dice-bot ${theirs.sides.length}`);
  if (theirs.sides.length !== dice.length) problems.push(`the table gives ${dice.length} dice, the dice-bot drew ${theirs.sides.length}`);
  const faces = ours.result.rolls ? ours.result.rolls.flatMap((r) => r.dice ?? []) : ours.result.dice;
  if (faces && JSON.stringify(faces) !== JSON.stringify(dice.slice(0, faces.length))) problems.push(`our faces ${JSON.stringify(faces)}`);
  return problems;
}

function compare(roller, tablePath) {
  const table = JSON.parse(readFileSync(tablePath, "utf8"));
  const run = spawnSync(roller, [tablePath], { encoding: "utf8", maxBuffer: 64 << 20 });
  if (run.status !== 0) {
    console.error(`${roller} failed: ${run.stderr}`);
    process.exit(1);
  }
  const outcomes = JSON.parse(run.stdout);
  let passed = 0, failed = 0, kept = 0;
  const seen = new Set();
  table.forEach((row, i) => {
    const key = JSON.stringify([row.command, row.dice ?? []]);
    const problems = seen.has(key) ? ["the same command with the same dice twice"] : check(row, outcomes[i], oracle(row.command, row.dice));
    seen.add(key);
    if (row.ours) ++kept;
    if (problems.length === 0) {
      ++passed;
      return;
    }
    ++failed;
    console.log(`row ${i + 1} ${JSON.stringify(row.command)} ${JSON.stringify(row.dice ?? [])}\n  ${problems.join("\n  ")}`);
  });
  console.log(`${table.length} commands, ${kept} kept differences`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && table.length > 0 ? 0 : 1);
}

const [mode, ...args] = process.argv.slice(2);
if (mode === "compare") {
  compare(args[0], args[1]);
} else if (mode === "roll") {
  const rows = JSON.parse(readFileSync(0, "utf8"));
  console.log(JSON.stringify(rows.map((row) => oracle(row.command, row.dice))));
} else {
  console.error("usage: node oracle.mjs compare ROLLER TABLE.json | node oracle.mjs roll < ROWS.json");
  process.exit(2);
}
