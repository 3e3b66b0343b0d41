// Topic "zip".
#include "local_authoring/mcp/guide_topics.hpp"

namespace vornakel::local_authoring::mcp {

// The same limits and messages stand in several places of the text, and nothing in the code ties
// them together, so a changed rule has to be followed through all of it. The entry count of 2 to
// 2,002 is the two JSON files plus 0 to 2,000 assets, and the name limit of 207 bytes is the 7
// bytes of "assets/" plus a file name of up to 200. The ZIP limit of 1,040 MiB is 1,040 times
// 1,048,576, or 1,090,519,040 bytes. In the manifest example asset_bytes must equal the size of
// its one asset, 1843200.
std::string_view world_zip_format_text() {
  // The raw literal with the delimiter md lets the quotes, parentheses and line breaks of the
  // Markdown and its JSON examples stand unescaped; only )md" ends it, so the text must not
  // contain that sequence. The heading follows the opening parenthesis directly because a line
  // break there would become the first character of the text. A u8 prefix would give char8_t in
  // C++20, which this string_view can't take, so the Japanese text is UTF-8 only when the
  // compiler's execution character set is UTF-8. The length is counted up to the first zero byte,
  // so the text must not hold one.
  static constexpr std::string_view text = R"md(# ワールドZIP制作仕様

ワールドZIPは、一つのワールドを一つのZIPファイルにまとめたものです。ワールド文書のパッケージ（world.json）、使う素材の一覧（manifest.json）、素材のファイルが入ります。制作ツールの書き出しと取り込み、ローカルMCPの export_zip、Web とのバージョンの移送、別のコマンドラインツールの pack は、すべてこの形式を使います。形式の名前は "morvelt-world"、版は 1 です。

取り込みはZIPの中身を何も信用せずに検査します。規則を一つでも破るZIPは、最初に破った規則のエラーで拒否され、取り込み先には何も残りません。

## アーカイブの構造

ZIPに入るのは、次のものだけです。

| 名前 | 内容 |
|---|---|
| world.json | ワールドのパッケージ |
| manifest.json | 素材の一覧 |
| assets/ と ファイル名 | manifest の素材一つにつきファイル一つ |

- ほかのファイル、フォルダの項目（assets/ そのものも）、入れ子のフォルダは入れません。
- 最上位に world.json と manifest.json、素材は assets/ の直下に置きます。
- 素材のファイル名は ASCII の英字・数字・"."・"_"・"-" だけで 1〜200 バイト、"." と ".." は使えません。名前は重複できません。
- 制作ツールが書き出すZIPでは、項目は world.json、manifest.json、素材（manifest の assets の順）の順に並び、素材のファイル名は manifest での位置を4桁にした番号と拡張子です（例: assets/0000.glb、assets/0001.png）。取り込みでは、規則に合う名前ならどんな名前でも受け付け、取り込んだファイルはこの番号の名前で保存されます。

### ZIPの形

- ZIP32 の単一ファイルです。分割アーカイブ（複数のディスク）は使えません。
- 圧縮方式は Stored（無圧縮）か Deflate です。
- 暗号化なし、ZIP64 なしです。強い暗号化や AES の拡張フィールドも使えません。
- フォルダ、シンボリックリンク、特殊なファイルの項目は入れられません。
- ローカルヘッダーと中央ディレクトリの内容は一致しなければならず、最初のローカルヘッダーの前に余分なバイトは置けません。項目のデータは重ならず、中央ディレクトリの前で終わります。
- 項目の数は 2〜2,002、中央ディレクトリは 16 MiB まで、項目名は 1〜207 バイトです。
- データディスクリプタとコメントは受け付けます。

制作ツールが書き出すZIPは、すべての項目を無圧縮で、更新日時 1980-01-01 00:00:00、通常ファイルの権限 0600 で書き、暗号化、ZIP64、コメントを使いません。

## world.json

world.json はワールドのパッケージ（WorldPackage）の JSON オブジェクトです。

| キー | 読むときの規則 | 保存される形 |
|---|---|---|
| kind | "world" | "world" |
| schema_version | "1.0.0" | "1.0.0" |
| name | 前後の空白を除いて 1〜120 文字、制御文字なし | 前後の空白を除いた名前 |
| document | ワールド文書（WorldDocument）のオブジェクト | そのまま |
| settings | 省略可。キーが一つだけの dice_system（1〜128 バイトの ASCII 英数字・"."・"_"・":"・"-"）。省略すると {"dice_system": "DiceBot"} | そのまま |
| source_version_id | 元のバージョンのID。読み飛ばされ、保存されません | 書かれません |
| source_version_name | 省略可（null も省略と同じ）。前後の空白を除いて 1〜120 文字、制御文字なし | 前後の空白を除いた名前（あるときだけ） |
| assets | 書かないか null | 書かれません |

例:

```json
{"kind": "world", "schema_version": "1.0.0", "name": "霧の館", "settings": {"dice_system": "DiceBot"}, "source_version_name": "第一版", "document": {"schema_version": "1.0.0", "root_object_id": "object.root", "objects": {"object.root": {"id": "object.root", "kind": "group", "name": "ワールド", "parent_id": null, "order": 0, "transform": {"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}}, "scene_presets": {}, "automations": {}, "lua_scripts": {}, "character_templates": {}, "handouts": {}, "cutins": {}, "asset_refs": {}, "feature_declarations": []}}
```

パッケージの検査は次の順です。最初に破った規則のエラーになります。

1. kind・schema_version・document の形。違えば「WorldDocumentをdocumentに入れたworldパッケージが必要です。」
2. name。文字列でなければ「ワールド名が必要です。」、長さや文字が規則に合わなければ「ワールド名は制御文字を含まない1〜120文字にしてください。」
3. settings。オブジェクトでなければ「ワールド設定が不正です。」、キーや dice_system が規則に合わなければ「判定システムは1〜128文字のASCII英数字・._:-で指定してください。」（settings に dice_system 以外のキーがあってもこのエラーです）
4. document が文書の規則（validate_document と同じ規則）を満たすこと。違えば invalid_document とその理由。
5. document がワールド文書として読めること。
6. document がアバターセットを使っていないこと（avatar_set_export_unsupported）。アバターセットはワールドZIPで運べません。
7. source_version_name。長さや文字が合わなければ「バージョン名は制御文字を含まない1〜120文字にしてください。」、文字列でなければ「バージョン名は文字列にしてください。」

## manifest.json

manifest.json は素材の一覧です。

| キー | 値 |
|---|---|
| format | "morvelt-world" |
| format_version | 整数 1（1.0 や 2 は拒否されます） |
| document | "world.json" |
| schema_version | "1.0.0" |
| assets | 素材の項目の配列（2,000 件まで） |
| asset_bytes | すべての素材の size の合計（0 以上の整数） |

format・format_version・document・schema_version が違えば「morvelt-world版1のmanifest.jsonが必要です。」、assets が配列でないか 2,000 件を超えれば「素材一覧が不正か2,000件を超えています。」です。asset_bytes が合計と違えば「未登録ファイルまたは素材合計の不一致があります。」です。ほかのキーは読み飛ばされます。

### 素材の項目

| キー | 規則 |
|---|---|
| id | 1〜200 バイトの文字列。assets の中で重複しない |
| included | true（ZIPに同梱している） |
| name | 空白だけでない 200 文字までの文字列、制御文字なし |
| kind | 素材の種類（下の表） |
| mime_type | MIME タイプ（下の表）。文字列でなければ metadata の mime_type が使われます |
| path | ZIPの中のファイル名（"assets/" とファイル名）。重複しない |
| size | ファイルのバイト数。1 バイトから種類ごとの上限まで |
| content_hash | ファイル全体の SHA-256 を小文字の16進数 64 桁で |
| dependency_asset_ids | 省略可。この素材が必要とする同じ manifest の素材IDの配列（glTF が使う画像など） |
| source | 省略可。出典（2,000 文字まで、制御文字なし） |
| folder | 省略可。素材のフォルダ（160 文字まで） |
| license | 省略可。ライセンス表示（オブジェクトか 2,000 文字までの文字列） |
| tags | 省略可。タグ（空白だけでない 50 文字までの文字列を 30 件まで） |
| export_allowed | 省略可。false は拒否されます |
| metadata | 省略可。mime_type の代わりと、license を持てます |

- license か metadata.license の allowRedistribution が false の素材は、再配布できないので export_forbidden「素材「(名前)」は再配布できません。」で拒否されます。export_allowed が false の素材も同じです。
- data_base64（JSON への埋め込み）は使えません（「素材のJSON埋め込みは使用できません。」）。
- revoked が true の素材や、status が "ready" でない素材は、missing_asset「素材「(名前)」は現在使用できません。」です。
- included が false の素材は「素材「(名前)」がZIPに同梱されていません。」です。
- content_hash が大文字や 64 桁でなければ「SHA-256は小文字16進64桁にしてください。」、中身と合わなければ「素材のSHA-256が一致しません。」です。
- size がZIPの中のファイルの大きさと違えば「素材のZIP内メタデータが不正です。」です。

例:

```json
{"format": "morvelt-world", "format_version": 1, "document": "world.json", "schema_version": "1.0.0", "asset_bytes": 1843200, "assets": [{"id": "asset.chair", "included": true, "name": "椅子", "kind": "model", "mime_type": "model/gltf-binary", "path": "assets/0000.glb", "size": 1843200, "content_hash": "9f2c4a0d5e1b7c3a8f6e2d4b1a9c7e5f3d2b0a8c6e4f2a1b3c5d7e9f0a2b4c6d", "dependency_asset_ids": [], "source": "自作", "license": "CC0-1.0", "export_allowed": true}]}
```

（content_hash の値は例です。実際のファイルの SHA-256 を入れます。）

### 素材の種類と MIME タイプ

| kind | 受け付ける MIME タイプ |
|---|---|
| image、texture、character_image | image/png、image/jpeg、image/webp、application/octet-stream |
| gltf_dependency | image/png、image/jpeg、image/webp、application/gltf-buffer、application/octet-stream |
| audio | audio/ogg、audio/mp3、audio/wav、audio/mpeg、audio/wave、audio/x-wav、application/ogg、application/octet-stream |
| model、avatar_model | model/gltf+json、model/gltf-binary、application/json、application/vrm、application/octet-stream |
| avatar_motion | application/vrma、model/gltf-binary、application/octet-stream |
| effect | application/vnd.vornakel.effect+zip |

組み合わせが表にない素材は「素材の種別とMIME型が未対応です。」です。書き出しのファイル名の拡張子は MIME タイプから決まります: png、jpg、webp、ogg、mp3、wav、gltf、glb（avatar_model の model/gltf-binary と application/vrm は vrm、avatar_motion は vrma）、vkeffect、それ以外は bin。

## 同梱しない素材と対応付け

制作ツールのワールドZIPは自己完結です。

- 文書が使う素材（物体の model、材質の画像、シーンのパノラマ、資料の画像、ギミックの音やエフェクトなど、文書のどこかに書かれた素材ID）と、それらが dependency_asset_ids で必要とする素材は、すべて同梱し included を true にします。manifest にない素材を文書が使っていれば missing_asset「参照素材「(ID)」がありません。」です。
- 文書が使わない素材は同梱しません。使わない素材が manifest にあれば「未使用の素材は同梱できません。」で拒否されます。書き出しでは、プロジェクトの素材のうち文書が使うものだけが自動で選ばれます。
- manifest に書かれていないファイルをZIPに入れることもできません（「未登録ファイルまたは素材合計の不一致があります。」）。

Web のサービスでワールドZIPを取り込むときは、ZIPに同梱しない素材を、取り込み先にすでにある素材のIDへ対応付ける対応表を付けられます。対応表は 1 MiB・2,000 項目までです。対応付けた素材は、取り込み先の素材として文書から参照されます。制作ツールのローカルの取り込みには対応表はなく、使う素材はすべて同梱します。

## 現行の上限

| 項目 | 上限 |
|---|---|
| ZIPファイル | 1,040 MiB（1,090,519,040 バイト）。22 バイト未満も不可 |
| 同梱素材（展開後の合計） | 1 GiB（1,073,741,824 バイト） |
| 2つのJSONファイル（world.json と manifest.json の展開後の合計） | 64 MiB |
| 素材数 | 2,000（文書が使う素材とその依存の合計も 2,000 まで） |
| 素材の対応表（Web の取り込み） | 1 MiB・2,000 項目 |
| 単体の素材 | 既定 96 MiB。avatar_motion は 16 MiB、画像でない gltf_dependency は 64 MiB |
| ZIPの項目数 | 2〜2,002 |
| 中央ディレクトリ | 16 MiB |

1 MiB は 1,048,576 バイトです。上限ちょうどは受け付けます。0 バイトの素材や上限を超える素材は「素材が0バイトか、単体容量上限を超えています。」、合計が超えれば「素材の合計は1GiBまでです。」、JSON が超えれば「world.json と manifest.json の展開後の合計は64MiBまでです。」です。

## 取り込み後のIDと参照

- 制作ツールのローカルの取り込みでは、素材のIDはそのまま残り、素材のファイルは manifest での位置の番号の名前（assets/0000.glb など）で保存されます。取り込み後の manifest の path もその名前になります。
- Web のサービスへ取り込むと、素材とリソースのIDは取り込み先で新しく振り直され、文書の中の参照も書き換えられます。書き換えられるのは、asset・asset_id・asset_ref と _asset_id で終わる名前の値（avatar_asset_id、base_color_asset_id、environment_asset_id など）、asset_refs と model_lod_sets のキー、assets・asset_ids・dependency_asset_ids の配列の要素、資料の本文（body）の "asset://" の画像リンクです。
- このため、IDを文字としてつなげて組み立てる書き方（"asset." と番号をつなぐ、Lua の中でIDを作るなど）は、取り込み後に壊れます。IDはいつもそのままの値で書きます。

## ZIP化と取り込みの順序

ZIPを作るとき:

1. 文書を validate_document で検証し、valid:true にします。
2. 文書が使う素材を揃え、それぞれの出典とライセンスを確かめます。再配布できない素材は入れられません。
3. 素材の種類と MIME タイプ、大きさが上限に収まることを確かめます。
4. world.json（パッケージ）と manifest.json（素材の一覧、size と content_hash）を書きます。
5. 素材を assets/ に入れ、ZIP32 の Stored か Deflate でまとめます。
6. 制作ツールでは export_zip（ローカルMCP）か、書き出しの操作（「素材込みZIPを書き出す」）で、許可フォルダの中の新しいファイルへ書き出します。既存のファイルは上書きしません（already_exists）。書き出すのは、選んだ下書きかバージョンのどちらか一つです（両方を選ぶと「書き出す下書きかバージョンを一つ選択してください。」）。バージョンを書き出すと source_version_name にバージョンの名前が入ります。

取り込みの検査は次の順に進みます。

1. 取り込み先が新しいフォルダか空のフォルダであること（違えば「取り込み先には新しいフォルダか空のフォルダを指定してください。」）。
2. ZIPファイルを一時ファイルに写し、写している間に変わっていないこと（「読み込み中にZIPが変更されたか容量上限を超えました。」）。
3. ZIPの形（上の「ZIPの形」）。
4. world.json を読み、パッケージを検査します。
5. manifest.json を読み、形と件数を検査します。
6. 文書が使う素材と manifest の素材が一致すること（足りない素材、使わない素材）。
7. 素材を manifest の順に一つずつ、パス・大きさ・SHA-256・種類を検査しながら取り出し、ファイルの中身を素材の検証（画像、音、モデル、エフェクトの検査）にかけます。
8. ZIPの項目がすべて manifest に書かれていて、asset_bytes が合計と一致すること。
9. ギミックの画面エフェクトの同期（sync_with_previous_effect）が、取り込む素材に合っていること。
10. すべて通ったら、ファイルを取り込み先へまとめて置きます。途中で失敗したら、取り込み先は元のまま（作ったフォルダは消されます）です。

よく起きる失敗:

| メッセージ | 直し方 |
|---|---|
| 未使用の素材は同梱できません。 | 文書で使っていない素材を manifest と assets/ から外す |
| 参照素材「(ID)」がありません。 | 文書が使う素材を同梱するか、文書から参照を外す |
| 素材のSHA-256が一致しません。 | content_hash を実際のファイルの SHA-256 にする |
| 未登録ファイルまたは素材合計の不一致があります。 | manifest にないファイルを外し、asset_bytes を合計に合わせる |
| morvelt-world版1のmanifest.jsonが必要です。 | format・format_version（整数 1）・document・schema_version を直す |

## 実装の参照先

| 知りたいこと | 場所 |
|---|---|
| document の形 | get_schema の world-document |
| 文書の規則 | validate_document（ZIPの取り込みと同じ規則） |
| 素材の検証の上限 | get_asset_policy |
| 素材の記録の形 | get_schema の asset-resource |
| ZIPの書き出し | topic api の「8. ZIPと出力ジョブ」と export_zip |
| エフェクト素材の中身 | topic effects |
)md";
  // The view points into the literal, which lives as long as the program, so a caller may keep it
  // and has nothing to free. The text holds no "{{", so fill_guide_slots would give it back
  // unchanged; the "}}}" in the world.json example doesn't matter there, because closing braces
  // are looked for only after an opening pair. The last table names section 8 of topic api by
  // number and title, and the third import step names the section "ZIPの形", so renaming either
  // heading means changing the text here as well.
  return text;
}

}  // namespace vornakel::local_authoring::mcp
