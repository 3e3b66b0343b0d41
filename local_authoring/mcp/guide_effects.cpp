// Topic "effects".
#include "local_authoring/mcp/guide_topics.hpp"

namespace vornakel::local_authoring::mcp {

// Supplies the Japanese Markdown guide on making, packaging, registering and playing effect
// assets, as one constant string with no parsing, formatting or state. The text is a raw literal,
// so quotes, line breaks and JSON or GLSL samples reach the reader exactly as typed. The md
// delimiter is needed because samples such as "(登録したエフェクトの素材ID)" contain a parenthesis followed by
// a quote, which would end a plain raw literal; the body must therefore never contain that pair
// with md between. Limits, error messages and manifest keys are typed in by hand, not derived from
// constants, so a change to those rules needs a matching edit here.
std::string_view effect_assets_text() {
  static constexpr std::string_view text = R"md(# エフェクト素材の制作と利用

エフェクト素材は、一つの視覚効果に必要なものをすべて一つのファイルにまとめた ".vkeffect" パッケージです。素材の kind は effect、MIME タイプは "application/vnd.vornakel.effect+zip"、拡張子は vkeffect です。パッケージはデータだけで、登録のときの検査はシェーダーや Effekseer のランタイムを実行しません。形と上限を確かめ、再生はギミックの effect.play で行います。

検査で拒否されたときのエラーは invalid_request で、メッセージは「エフェクト素材: 」で始まります。

## まず試す

最初は次の3つの例のどれかを作り、登録と再生を確かめてから自分の効果に広げます。

1. 画面の画像: 画面全体に一枚の画像を重ねる効果です。manifest.json と画像一枚だけでできます。
2. 画面の GLSL: 画面の上でシェーダーの関数を動かす効果です。manifest.json と GLSL のファイル一つでできます。パラメータとテクスチャを足せます。
3. 空間の Effekseer: ワールドの中の場所で Effekseer のパーティクルを再生する効果です。manifest.json と .efkpkg のファイル一つでできます。

画面の画像の manifest.json:

```json
{"format": "vornakel-effect", "version": 1, "target": "screen", "renderer": "image", "name": "雷光", "default_duration_ms": 1200, "image": "flash.png"}
```

画面の GLSL の manifest.json:

```json
{"format": "vornakel-effect", "version": 1, "target": "screen", "renderer": "glsl", "name": "揺らぎ", "default_duration_ms": 3000, "fragment_shader": "ripple.glsl", "parameters": {"u_strength": {"type": "float", "label": "強さ", "default": 0.5, "min": 0, "max": 1}, "u_tint": {"type": "color", "label": "色", "default": "#88ccff"}}}
```

空間の Effekseer の manifest.json:

```json
{"format": "vornakel-effect", "version": 1, "target": "world", "renderer": "effekseer", "name": "焚き火", "effect": "fire.efkpkg", "parameters": {"u_size": {"type": "float", "label": "大きさ", "default": 1, "min": 0.1, "max": 5, "input": 0}}}
```

作ったら ZIP にまとめ、拡張子を .vkeffect にして許可フォルダに置き、upload_asset（kind effect、mime_type "application/vnd.vornakel.effect+zip"）で登録します。登録の結果で検査を通ったことを確かめ、ギミックの effect.play で再生します。

## 画面効果と空間効果

manifest の target と renderer の組み合わせで、効果の種類が決まります。

| target | renderer | 種類 | manifest で指すファイル |
|---|---|---|---|
| screen | image | 画像の効果: 一枚の画像を画面に重ねる | image |
| screen | glsl | シェーダーの効果: フラグメントシェーダーの関数を画面で動かす | fragment_shader、任意で textures |
| world | effekseer | 空間の効果: ワールドの中の場所で Effekseer のランタイムが再生する | effect（.efkpkg） |

ほかの組み合わせは「画面効果はimage/glsl、空間効果はeffekseerにしてください。」です。

- 画面効果（screen）は、各参加者の画面全体に重なります。雷の閃光、視界の揺れ、暗転、回想の色調などに使います。
- 空間効果（world）は、ワールドの中の位置に置かれ、参加者が見る方向と距離で見え方が変わります。焚き火、魔法陣、煙、光の粒などに使います。

## .vkeffect 形式

.vkeffect は ZIP32 のアーカイブで、最上位に manifest.json を置きます。

| ファイル | 必須 | 規則 |
|---|---|---|
| manifest.json | はい | 最上位、64 KiB（65,536 バイト）まで、下の形の JSON オブジェクト |
| LICENSE.txt | いいえ | 最上位、64 KiB まで、UTF-8 の文。ライセンスの全文を入れます |
| manifest が指すファイル | はい | manifest に書いたパスに置きます |
| それ以外 | 入れられません | 「manifest.jsonに指定していないファイルが含まれています。」 |

ZIP の上限:

| 項目 | 上限 |
|---|---|
| 項目の数 | 1つのZIPに最大 128 |
| 1項目の展開後の大きさ | 16 MiB |
| 展開後の合計 | 64 MiB（空間効果では中の .efkpkg の分も合わせて） |
| 画像 | 最大 8192×8192、展開した RGBA の合計で 256 MiB まで |
| manifest.json・GLSL・LICENSE.txt | それぞれ 64 KiB まで |

- 項目のパスは安全な相対パスにします（絶対パス、..、バックスラッシュは使えません）。暗号化は使えず、圧縮は Stored か Deflate です。パスは重複できません。
- 違反は「安全な相対パスの通常ファイルだけを同梱してください（128件・各16MiB・展開合計64MiBまで）。」です。
- フォルダの項目は入れても無視されます。小文字の license.txt はライセンスのファイルではなく、余分なファイルとして拒否されます。

### manifest.json

manifest.json のキーは次のものだけです。ほかのキーがあれば「定義に対応していない項目があります。」です。

| キー | 型 | 必須 | 規則 |
|---|---|---|---|
| format | 文字列 | はい | "vornakel-effect" |
| version | 整数 | はい | 1（1.0 や "1" は拒否されます） |
| target | 文字列 | はい | "screen" か "world" |
| renderer | 文字列 | はい | screen なら "image" か "glsl"、world なら "effekseer" |
| name | 文字列 | いいえ | 1〜200 バイトの UTF-8（日本語ならおよそ 66 文字まで） |
| default_duration_ms | 整数 | いいえ | 1〜86,400,000（1 ミリ秒〜24 時間） |
| image | ファイルのパス | 画像の効果だけ（必須） | 画像 |
| fragment_shader | ファイルのパス | シェーダーの効果だけ（必須） | GLSL の関数本体 |
| textures | テクスチャ名からパスへのオブジェクト | シェーダーの効果だけ（任意） | 8 枚まで |
| effect | ファイルのパス | 空間の効果だけ（必須） | 名前が .efkpkg で終わる Effekseer のパッケージ |
| parameters | オブジェクト | いいえ（画像の効果では空か省略） | 調整できる値 |

- キーは値が null でも「ある」と数えます。任意のキーを null にすると、その規則に違反します。使わないキーは書かないでください。
- ファイルのパスは、パッケージの中のファイル名と大文字・小文字まで一致させます。同じファイルを二度指しても構いません。指したファイルがなければ「参照されるファイルが同梱されていません。」です。
- format か version が違えば「対応形式はvornakel-effectのバージョン1です。」、name が規則に合わなければ「名前は1〜200バイトで指定してください。」、default_duration_ms が合わなければ「再生時間は1ミリ秒〜24時間で指定してください。」です。

### 画像

画像の効果（screen・image）の image と、シェーダーの効果の textures の各画像は、PNG・JPEG・WebP を使えます。拡張子（png、jpg、jpeg、webp）と中身の形式は一致させます。

- 画像の効果に指定できるのは image だけです。fragment_shader、textures、effect、空でない parameters があれば「画像効果にはimageだけを指定してください。」です。
- 画像は一辺 8192 ピクセルまでです。一つのパッケージの中の画像は、展開した RGBA の大きさ（幅 × 高さ × 4 バイト）の合計が 256 MiB までです。同じ画像を二つのテクスチャで指すと、二回分数えます。
- 画面に重ねる画像は、透明にしたい部分をアルファで抜いた PNG か WebP にします。
- 画面全体に重なるので、16:9 の画面に合う大きさ（1920×1080 など）が扱いやすい大きさです。

### GLSL

シェーダーの効果（screen・glsl）の fragment_shader は、GLSL ES 3.00 の関数本体のファイルです。ファイルには効果の関数 `vec4 vornakelEffect(vec2 uv)` と、それが使う関数や定数だけを書きます。入口の main、uniform の宣言、precision の指定、プリプロセッサの行はヴォルナケルが付けます。

- ファイルは UTF-8 で、1〜65,536 バイトです（「シェーダーはUTF-8にしてください。」「シェーダーは64KiB以内にしてください。」）。
- ブロックコメントは閉じます（「シェーダーのコメントが閉じられていません。」）。
- コメントの外に "#" を書かず、main・uniform・precision という語を使わず、vornakelEffect という語を必ず含めます。違反は「vec4 vornakelEffect(vec2 uv)を定義してください。main・uniform・precision・プリプロセッサはヴォルナケルが設定します。」です。mainColor や domain のような、その語を含むだけの名前は使えます。
- シェーダーの効果では image と effect は使えません（「シェーダー効果の参照項目が不正です。」）。

関数の中で使える値:

| 名前 | 型 | 内容 |
|---|---|---|
| uv | vec2 | 画面の上の位置（0〜1） |
| uTime | float | 再生を始めてからの経過時間 |
| uResolution | vec2 | 画面の解像度 |
| uProgress | float | 再生の進み具合（0〜1） |
| uSeed | float | 再生ごとの乱数の種 |
| uOpacity | float | 効果の濃さ（effect.play の opacity とフェード） |

パラメータ（parameters）とテクスチャ（textures）は、名前のままシェーダーから読めます。

- パラメータは 16 個までです。名前は u_ で始まり、英字・数字・下線だけが続く 3〜64 バイトです。type は "float"（数値）か "color"（"#" と16進数6桁の色）です。
- float の default・min・max は、絶対値 1,000,000 までの数で、min ≤ default ≤ max にします。min と max を省略すると −1,000,000 と 1,000,000 です。label（1〜300 バイト）は利用者に見せる名前です。
- color には min・max・input は書けません。
- テクスチャは 8 枚までで、名前の規則はパラメータと同じです（「テクスチャ名はu_で始めてください。」「テクスチャは8件以内にしてください。」）。パラメータとテクスチャに同じ名前は使えません。

例（ripple.glsl）:

```glsl
// 画面を波のように揺らし、色を重ねる
vec4 vornakelEffect(vec2 uv) {
  float wave = sin(uv.y * 40.0 + uTime * 6.0) * 0.01 * u_strength;
  vec3 tint = vec3(0.53, 0.8, 1.0);
  float edge = smoothstep(0.0, 0.2, uProgress) * (1.0 - smoothstep(0.8, 1.0, uProgress));
  return vec4(tint + wave, 0.35 * edge * uOpacity);
}
```

### Effekseer

空間の効果（world・effekseer）の effect は、自己完結した Effekseer のパッケージ（.efkpkg、拡張子の大文字・小文字は問いません）です。

- 空間の効果では image、fragment_shader、textures は使えません（「空間効果にはeffectだけを指定してください。」）。名前が .efkpkg で終わらなければ「自己完結した.efkpkgを指定してください。」です。
- .efkpkg も ZIP で、上と同じ ZIP の規則に従い、外側のパッケージと展開後の合計 64 MiB を分け合います。
- .efkpkg の最上位には metafile.json（64 KiB まで）を置き、その files に、パッケージの中のファイルをすべて（1〜127 個）書きます。各ファイルの type は Effect・Texture・Model・Sound・Curve・Material・CompiledModel・CompiledCurve・CompiledMaterial のどれかで、Effect はちょうど一つです。dependencies に書くファイルも、パッケージの中になければなりません。
- Effekseer のテクスチャの画像も、展開した大きさの合計 256 MiB に数えます。
- float のパラメータの input（0〜3）で、Effekseer のランタイムの入力の番号へ値を渡せます。

Effekseer のエディターで書き出すときは、使うテクスチャやモデルをすべて含めた .efkpkg にします。外のファイルを参照したままのパッケージは再生できません。

## ギミックの再生・停止とフェード

エフェクトはギミックの effect.play で再生し、effect.stop で止めます。

```json
{"type": "effect.play", "id": "fx.fire_hall", "asset_id": "(登録したエフェクトの素材ID)", "target_object_id": "object.hearth", "loop": true, "fade_in_ms": 500, "fade_out_ms": 800, "opacity": 1, "scale": 1.5, "parameters": {"u_size": 2}}
```

```json
{"type": "effect.stop", "id": "fx.fire_hall"}
```

- id は再生を見分ける名前です。止めるときは同じ id の effect.stop を使います。ループする効果や長い効果には、必ず安定した id を付けます。
- 空間の効果は、target_object_id や transform で再生する場所を指定します。
- 画面の効果は参加者の画面に重なります。audience で見せる相手を絞れます。
- duration_ms で再生の長さを指定できます。manifest の default_duration_ms は、その効果の標準の長さです。loop が true なら、止めるまで繰り返します。
- fade_in_ms と fade_out_ms（ミリ秒）で、現れるときと消えるときをなめらかにします。
- opacity は 0〜1、scale は 0.001〜1000 です。
- parameters で manifest のパラメータの値を変えます（範囲は manifest の min・max）。
- effect.play と effect.stop を使うギミックは、capabilities の actions に "effect.play" と "effect.stop" を、assets にそのエフェクトの素材IDを宣言します。
- 場面が変わるときは、続いているループの効果を effect.stop で止める操作も用意します。

## 前の画面エフェクトに表示を合わせる

タイムライン（timeline.start）で、画面の効果に合わせてカットインや文字を出したいときは、その手順の sync_with_previous_effect を true にします。参加者の画面が効果を描き始める時間はそれぞれ少しずつずれるため、時刻（at_ms）だけで合わせると画面によってずれます。sync_with_previous_effect を付けると、各画面はその効果を描き始めたときから、二つの手順の at_ms の差だけ待って次を出します。

```json
{"type": "timeline.start", "id": "timeline.thunder", "steps": [
  {"at_ms": 0, "action": {"type": "effect.play", "id": "fx.flash", "asset_id": "(画面の画像の効果の素材ID)"}},
  {"at_ms": 300, "sync_with_previous_effect": true, "action": {"type": "presentation.show", "id": "show.thunder", "title": "雷鳴", "duration_ms": 2000}}
]}
```

- sync_with_previous_effect は、同じ時刻（at_ms）の中の最初の手順に付け、その前の時刻の手順がただ一つの画面の effect.play であるときに使います。
- 空間の効果や、複数の効果を同時に始めた直後には使えません。
- 取り込みのときも、sync_with_previous_effect の前の effect.play が画面の効果を指しているかが確かめられます。

## CLI・MCPとワールドZIP

- ローカルMCP: エフェクトは upload_asset（kind effect、mime_type "application/vnd.vornakel.effect+zip"）で許可フォルダの中の .vkeffect を登録します。登録のときに上の検査がすべて行われます。list_assets で登録した素材を確認し、文書のギミックから asset_id で参照します。
- コマンドラインツール: .vkeffect を assets/ に置き、validate で検査してから pack でワールドZIPに入れます。
- ワールドZIP: エフェクトは assets/ の素材として同梱され、manifest.json の項目の kind は effect、mime_type は "application/vnd.vornakel.effect+zip"、書き出しのファイル名の拡張子は vkeffect です。単体の素材の上限は 96 MiB ですが、パッケージそのものの中身は上の上限（展開後の合計 64 MiB など）に収まっている必要があります。
- 出典とライセンスは LICENSE.txt と素材の license に書き、再配布できない効果はワールドZIPに入れられません。
)md";
  // Copies only a pointer and a length; the characters stay in the string literal, which lives
  // until the program ends, so the view outlasts this call and the caller has nothing to free.
  // That lifetime comes from the literal: building a std::string here and returning a view of it
  // would leave the view dangling. The length is fixed at compile time and counts bytes, not
  // characters: in UTF-8 the five-character word エフェクト takes 15, so cutting the text at an
  // arbitrary byte offset can split a character. The text starts at the "#" heading with no blank
  // line before it and ends with a newline.
  return text;
}

}  // namespace vornakel::local_authoring::mcp
