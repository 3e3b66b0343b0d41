// Topic "api"; the edit-operation section between the two parts is generated.
#include "local_authoring/mcp/guide_topics.hpp"

namespace vornakel::local_authoring::mcp {

// Gives the api topic from its title up to the place where the generated operation list goes. The
// text stops inside the level-two section on edit_draft, after the preconditions, the coordinates,
// the basic shapes and the component kinds, because the operation entries rely on those terms.
// What follows must therefore continue at level three to stay in that section. The guide topic
// sends readers to headings in this part by their wording, among them the one on tool inputs and
// the one on preconditions, so a renamed heading has to be changed there too.
std::string_view api_reference_head() {
  // A raw literal, so quotes and backslashes in the JSON and Markdown appear exactly as typed and
  // an escape such as a backslash n would be shown, not turned into a line feed. The text may hold
  // any characters except the closing sequence of parenthesis, md and quote. Limits, messages and
  // tables are typed by hand and must be kept in step with the tools. Worked figures must still
  // add up: the floor box is 0.2 high and centred at y -0.1, so its top is -0.1 + 0.1 = 0.
  static constexpr std::string_view text = R"md(# AI制作向け MCP・HTTP API リファレンス

このリファレンスは、ヴォルナケルのワールド制作ツールが `--mcp` で開くローカルMCPサーバーのツールと入力、下書きを編集するコマンドの形、そして制作ツールが Web のワールド制作サービスと共有する HTTP API の形をまとめたものです。制作の進め方は topic guide、ワールドZIPの形式は topic zip、エフェクト素材の形式は topic effects を読んでください。JSON Schema は get_schema で名前を指定して取得します。

## ローカル制作アプリのMCP

ローカルMCPは、制作ツールの実行ファイルを AI アプリケーションが子プロセスとして起動し、標準入力と標準出力で JSON-RPC 2.0 の1行1メッセージをやり取りする接続です。ログインは不要で、Web のサービスへは何も送りません。扱えるのは起動時に許可されたフォルダの中のプロジェクトだけです。

### 起動オプションと各モードの範囲

起動オプション: `--mcp` と、次のいずれか一つ。二つ以上を指定した場合や、どれも指定しない場合は「--mcp と、--registered・--project・--workspace のいずれか一つを指定してください。」と表示して終了します。

| モード | 起動例 | 範囲 |
|---|---|---|
| `registered` | `vornakel --mcp --registered` | 制作ツールに登録されたワールド。list_projects で名前と保存場所を確認して選び、open_project に project_key を渡します。create_project は制作ツールのデータフォルダに新しいワールドを作り、一覧に登録して選択します |
| `project` | `vornakel --mcp --project /home/user/worlds/castle` | 起動時に指定したプロジェクトだけ。接続した時点でそのプロジェクトが選択されています。open_project / create_project は scope_fixed「この接続は起動時に指定したプロジェクト専用です。」 |
| `workspace` | `vornakel --mcp --workspace /home/user/worlds` | 指定フォルダの中のプロジェクト。open_project と create_project に relative_path（許可フォルダからの相対パス）を渡して開く・作ります |

`--project` と `--workspace` のパスは絶対パスで指定します。相対パスを渡すと「unsafe_path: 起動時の許可フォルダは絶対パスで指定してください。」と表示して終了します。標準出力は MCP の通信専用で、ログや進み具合は標準出力に書かれません。

接続の最初に initialize を送ります。応答の instructions は接続の約束ごと（topic guide の冒頭と同じ文）で、serverInfo の name は "vornakel-local" です。resources/list にはガイドの資源 "vornakel-local://guide"（名前「ローカル制作ガイド」、mimeType "text/markdown"）が一つあり、resources/read で topic guide と同じ文を読めます。

### 接続の状態

一つの接続は次の状態を持ちます。

- 選択中のプロジェクト: open_project / create_project（project モードでは起動時）に決まります。別のプロジェクトを開くと、前のプロジェクトで得た下書きの編集許可はすべて解除されます。
- 既定の編集方法 draft_edit_mode: overwrite（直接編集）か copy（複製して編集）。制作ツールの設定から決まり、get_project で読めます。
- 編集可能な下書き writable_drafts: この接続が書き込んでよい下書きのIDです。overwrite では選択中のプロジェクトの下書き、copy ではこの接続が作った下書きと prepare_draft が返した複製です。get_project・open_project・create_project の結果に含まれます。
- prepare_draft の複製の対応: copy で作った複製は、同じ元の下書きについてこの接続の中で再利用されます。

### ツールの一覧

| ツール | 用途 |
|---|---|
| get_authoring_guide | このガイドの各トピック（guide・api・zip・effects）を読む |
| get_schema | 共通の JSON Schema を名前で読む |
| get_project | 許可フォルダ、選択中プロジェクト、下書き・バージョンの概要、既定の編集方法、編集可能な下書きを読む |
| list_projects | 制作ツールに登録されたワールドの一覧（registered モードだけ） |
| open_project | プロジェクトを選択する |
| create_project | 新しいプロジェクトを作って選択する |
| get_world | 選択中のワールドの設定・下書き・バージョンを読む |
| get_draft | 下書きの文書、draft_revision、entity_revisions、素材カタログ、操作権を読む |
| get_version | 凍結されたバージョンの文書を読む |
| create_draft | 空の下書き、または base_version_id のバージョンから下書きを作る |
| create_working_draft | 下書きかバージョンを編集用に複製する |
| prepare_draft | 既存の下書きの編集先を決める（直接か複製か） |
| edit_draft | 下書きを edit.batch で差分編集する |
| save_draft | 下書きを文書全体で保存する |
| draft_history | 差分編集を undo / redo する |
| draft_lease | 編集対象の操作権を確保・更新・解放する |
| validate_document | 文書を保存せずに検証する |
| preview_automation | 指定 revision のギミックを隔離した状態で試す |
| list_assets | 選択中プロジェクトの素材一覧 |
| get_asset_policy | ローカル素材の大きさ・形式・モデル検証の上限 |
| upload_asset | 許可フォルダ内のファイルを素材として登録する |
| save_version | 下書きの指定 revision を新しいバージョンとして凍結する |
| export_zip | 下書きかバージョンを素材入りの新しいZIPへ書き出す |
| arrange_objects | 物体の整列・均等配置・床合わせを計算して保存する |
| render_scene | 下書きのシーンを PNG 画像で確認する |
| delete_draft | 利用者が依頼した下書きを削除する |
| delete_version | 利用者が依頼したバージョンを削除する |

各ツールの正確な入力は tools/list の inputSchema にあります。inputSchema にない引数は invalid_request「このツールで対応していない引数があります。tools/listで仕様を確認してください。」で、何も実行されません。引数はオブジェクトで渡します。list_projects は registered モードの接続の tools/list にだけあります。

### ツールの入力

| ツール | 必須の入力 | 省略できる入力 |
|---|---|---|
| get_authoring_guide | なし | topic（guide・api・zip・effects、既定 guide） |
| get_schema | name | なし |
| get_project / get_world / list_assets / get_asset_policy | なし | なし |
| list_projects | なし | なし |
| open_project | registered: project_key / workspace: relative_path | なし |
| create_project | registered: name / workspace: relative_path と name | なし |
| get_draft | draft_id | なし |
| get_version | version_id | なし |
| create_draft | name、operation_id | base_version_id |
| create_working_draft | name、operation_id、source_draft_id か base_version_id のどちらか一つ | なし |
| prepare_draft | draft_id、operation_id | mode（overwrite・copy）、name |
| edit_draft | draft_id、operation_id、operations（1〜128件）、preconditions（配列、空でも可） | lease_token、lease_generation |
| save_draft | draft_id、operation_id、mode（new・update）、document | expected_draft_revision（update では必須）、name（new では必須） |
| draft_history | draft_id、operation_id、action（undo・redo） | なし |
| draft_lease | draft_id、operation_id、action（acquire・renew・release） | object_ids、resource_ids（acquire）、token、generation（renew・release） |
| validate_document | document | なし |
| preview_automation | draft_id、draft_revision、event | なし |
| upload_asset | relative_path、name、kind、mime_type | なし |
| save_version | draft_id、draft_revision、name | なし |
| export_zip | relative_path | draft_id か version_id |
| arrange_objects | draft_id、draft_revision、operation_id、mode、object_ids | scene_id、axis、anchor、surface_object_ids |
| render_scene | draft_id、draft_revision | scene_id、width、height、camera |
| delete_draft | draft_id、expected_draft_revision、operation_id、confirm（true） | なし |
| delete_version | version_id、operation_id、confirm（true） | なし |

共通の値の決まり:

- 名前（name）は前後の空白を除いて 1〜120 文字、operation_id は 1〜160 文字です。
- ID（draft_id、version_id、project_key など）は空でない文字列です。
- revision（draft_revision、expected_draft_revision）は 0 以上の整数です。
- get_schema の name は world-document、draft-command、draft-ack、draft-resource、world-resource、asset-resource、character-template-resource、prefab-resource、rendering-components のいずれかです。
- upload_asset の kind は model、avatar_model、avatar_motion、character_image、image、audio、effect、texture、mime_type は model/gltf-binary、model/gltf+json、image/png、image/jpeg、image/webp、audio/mpeg、audio/ogg、audio/wav、application/vnd.vornakel.effect+zip のいずれかです。

list_projects の応答: {"projects": [{"project_key", "id", "name", "path"}]}。project_key を open_project に渡します。name はワールド名、path は保存場所です。同じ名前のワールドがある場合は path で見分け、どれか分からなければ利用者に確認します。

### ツールの応答

成功した呼び出しは structuredContent が {"ok": true, "result": …} で、content の一つのテキストに result と同じ JSON が入ります。失敗は isError が true、structuredContent が {"ok": false, "error": {"code", "message"}} で、テキストも同じ内容です。message は日本語の説明です。

| code | 主な場面 |
|---|---|
| invalid_request | 入力の形や範囲の誤り（例:「編集操作を1〜128件で指定してください。」「preconditionsを配列で指定してください。」「保存方法はnewまたはupdateです。」） |
| unknown_tool | 「指定した制作ツールはありません。」 |
| project_not_selected | 「先にローカル制作プロジェクトを選択してください。」 |
| scope_fixed | project モードで別のプロジェクトを開こうとした |
| unsafe_path | 許可フォルダの外を指すパス、絶対パス、..、隠し名、バックスラッシュ、シンボリックリンク |
| already_exists / directory_not_empty | create_project の作成先が使われている |
| not_found | 「指定したローカルデータがありません。」 |
| draft_not_writable | 「prepare_draftで編集先を取得し、返されたidを指定してください。」 |
| confirmation_required | 「利用者の削除依頼を確認し、confirm:trueを指定してください。」 |
| conflict | revision や preconditions が古い（例:「対象が別の操作で変更されています」「下書きが更新されています。」） |
| invalid_document | 文書の検査で拒否された（メッセージが理由です） |
| operation_mismatch | 使った operation_id を別の内容で送った（「操作IDが再利用されています」）、arrange_objects の引数を変えた再送 |
| asset_unavailable | 文書が参照する素材が選択中のプロジェクトにない |
| unsupported_local_operation | ローカル制作で対応していない操作 |
| io_error | ファイルの読み書きに失敗した（メッセージは固定文です） |

### シーンを画像で確認する

render_scene は、選択中プロジェクトの任意の下書きの、指定した draft_revision のシーンを PNG 画像にして返します。編集可能でない下書きも描画できます。scene_id で描くシーンを選びます。

camera の項目:

| 項目 | 値 | 既定 |
|---|---|---|
| projection | perspective / orthographic | perspective |
| view | free / top / front / right | free |
| position | 数値3つ（カメラの位置） | なし |
| target | 数値3つ（注視点） | なし |
| fov | 10〜120（度） | 50 |
| orthographic_size | 正投影の表示範囲 | なし |
| fit | scene / selection（全体か選択物に合わせた自動構図） | なし |
| object_ids | 構図の対象にする物体ID（1〜128件） | なし |

画像の辺は width・height とも 256〜2048 ピクセル、既定 960×540 です。PNG は最大 7 MiB、応答全体は 10 MiB 以内です。結果の content は画像（image/png）と、要約の JSON テキストの二つで、要約には draft_id、draft_revision、scene_id、requested_scene_id、width、height、camera、requested_camera、render が入ります。render.material_choices は物体IDごとの材質の index・name・supported で、一覧を省略したときは render.material_choices_truncated が true です。返る画像と draft_revision が確認の根拠です。画面をクリックして確かめる必要はありません。

### モデルの実寸で整列・配置する

arrange_objects は、編集可能な下書きの物体を、制作画面と同じ形状計算で実際のモデルの大きさから並べ、結果を一度に保存します。

| 項目 | 内容 |
|---|---|
| draft_id / draft_revision | 編集可能な下書きと、その現在の revision。違えば保存しません |
| operation_id | 新しい操作ID |
| scene_id | 対象のシーン（省略可） |
| mode | align（揃える）・distribute（均等に並べる）・ground（床に接地させる） |
| object_ids | 対象の物体ID（1〜128件、各200文字まで） |
| axis | x / y / z |
| anchor | min / center / max |
| surface_object_ids | ground で接地させる床の物体ID |

成功すると 640×360 の確認画像と要約を返します。同じ operation_id と同じ引数の再送は、画像なしで replayed:true を返します。同じ operation_id で引数を変えた再送は operation_mismatch です。

### ローカル制作の範囲と保存

- relative_path は許可フォルダからの相対パスです。registered モードの許可フォルダは選択したワールドのフォルダです。絶対パス、..、隠しパス（. で始まる名前）、バックスラッシュ、シンボリックリンクは unsafe_path になります。
- prepare_draft の結果は編集先の下書きです。mode を省略すると get_project の draft_edit_mode に従います。結果の mode が overwrite なら元の下書きそのもの、copy なら複製で、source_draft_id が元の下書きです。copy で作った複製はこの接続の中で再利用され、別プロジェクトを開くと許可は解除されます。
- writable_drafts にある下書きだけが編集・保存できます。ほかの下書きへの edit_draft・save_draft・draft_history・draft_lease・save_version は draft_not_writable です。削除した下書きは一覧から消えます。
- 要求は1行 16 MiB まで、応答は 10 MiB 未満です。大きすぎる要求の行は読み飛ばされ、JSON-RPC エラー -32600「MCPリクエストが容量上限を超えています。」で答えます（id が読めないときは null）。接続はそのまま続きます。
- 下書きの作成・複製・全文保存とバージョン保存の結果が大きい場合（文書が 5 MiB を超える場合）は、saved:true・document_omitted:true と ID・revision などの保存確認情報を返します。prepare_draft では prepared:true と編集先の ID・revision・mode を返します。文書の省略は保存の失敗ではありません。文書は get_draft で読み直せます。
- ローカルのプロジェクトとシーンライブラリの JSON 保存に固定の容量上限はありません。素材検証・ZIP・MCP通信の上限は別です。
- get_authoring_guide の topic は guide・api・zip・effects で、大文字・小文字を含めて完全に一致させます。ほかは invalid_request「guide・api・zip・effectsのいずれかを指定してください。」です。

### 削除の決まり

delete_draft と delete_version は、利用者が削除を依頼した場合だけ使います。どちらも confirm:true と operation_id が必須で、confirm がなければ confirmation_required です。delete_draft には対象の下書きの最新の expected_draft_revision も必要です。再送は同じ引数で行います。下書きを消しても素材とバージョンは残り、バージョンを消しても素材と下書きは残ります。

| 接続の編集方法 | 削除できるもの |
|---|---|
| overwrite | 選択中のプロジェクトの下書きとバージョン。利用者が以前から持っている原本や、最後の1件の下書きも対象です |
| copy | この接続が作った下書き（prepare_draft の複製、create_draft・create_working_draft・save_draft の new で作った下書き）と、この接続が save_version で保存したバージョンだけ |

copy の接続で原本を削除しようとすると拒否され、そのメッセージが代わりにできることを伝えます。拒否された削除を prepare_draft のやり直しで回避しようとせず、メッセージのとおりに進めるか、利用者に伝えてください。

## 下書きの編集（edit_draft）

edit_draft は下書きに edit.batch を一つ送ります。送られるコマンドは次の形です（edit_draft が組み立てるので、AI が書くのは draft_id・operation_id・operations・preconditions です）。

```json
{"operation_id": "edit-0001", "type": "edit.batch", "preconditions": [{"entity_type": "object", "entity_id": "object.floor", "revision": 0}], "payload": {"operations": [{"type": "object.rename", "target_object_id": "object.floor", "name": "石の床"}]}}
```

edit_draft の呼び出しの例:

```json
{"draft_id": "(prepare_draft が返した id)", "operation_id": "edit-0001", "operations": [{"type": "object.rename", "target_object_id": "object.floor", "name": "石の床"}], "preconditions": [{"entity_type": "object", "entity_id": "object.floor", "revision": 0}]}
```

- operations は 1〜128 件です。並べた順に適用され、途中の一つでも失敗すればバッチ全体が保存されず、下書きは変わりません。
- 適用後の文書は保存の前に文書の検査（階層、参照、コンポーネント、ギミック、Lua）を受けます。拒否されれば invalid_document で、やはり何も保存されません。
- 成功すると下書きの draft_revision が 1 増え、変わった各エンティティの revision も 1 ずつ増えます。
- 同じ operation_id の再送は二度適用されません。同じ内容なら最初の受付結果がそのまま返り、内容が違えば operation_mismatch「操作IDが再利用されています」です。応答が届かなかったときの再送は必ず同じ内容にし、内容を変えるときは新しい operation_id を使います。
- 受付結果は {"draft_revision", "operation_id", "result": {"changed": [変わったエンティティのID], "history_id"}} です。

### preconditions: エンティティの名前の付け方

preconditions は「このエンティティはまだこの revision のはずだ」という確認の配列です。各項目は entity_type・entity_id・revision の三つで、どれも必須です。一つでも現在の revision と違えば、バッチ全体が conflict「対象が別の操作で変更されています。下書きを読み直してから編集し直してください」で拒否されます。配列そのものは必須ですが、空の配列でも構いません。

現在の revision は get_draft の結果の entity_revisions から読みます。entity_revisions は "entity_type:entity_id" をキーとする辞書で、たとえば床の物体なら "object:object.floor" です。キーがないエンティティは、まだ一度も変更されていない revision 0 です。

| 変えるもの | entity_type | entity_id | entity_revisions のキーの例 |
|---|---|---|---|
| 物体（objects） | object | 物体ID | "object:object.floor" |
| シーン（scene_presets） | scene | シーンID | "scene:scene.start" |
| 資料（handouts） | handout | 資料ID | "handout:handout.letter" |
| ギミック（automations） | automation | ギミックID | "automation:automation.light_off" |
| Lua スクリプト（lua_scripts） | lua | スクリプトID | "lua:script.counter" |
| カットイン（cutins） | cutin | カットインID | "cutin:cutin.title" |
| キャラクター原型（character_templates） | character_templates | 原型ID | "character_templates:character.guide" |
| 距離別モデル（model_lod_sets） | model_lod_sets | 基準の素材ID | "model_lod_sets:asset.tree_high" |
| 最初のシーン | document | initial_scene_id | "document:initial_scene_id" |

既存の物体やコレクションの項目を変える操作には、その項目の precondition を付けます。新しく作る物体や項目には要りません。同じバッチで複数の項目を変えるなら、それぞれの precondition を並べます。conflict が返ったら get_draft で読み直し、変更を作り直してから新しい operation_id で送ります。

### 座標・回転・拡縮

transform は position・rotation・scale の三つで、どれも親からの相対値です。単位はメートル、Y が上です。

- position は [x, y, z] です。
- rotation は [x, y, z, w] の順の四元数で、w が最後です。回転なしは [0, 0, 0, 1] です。Y 軸まわりに角度 θ 回す四元数は [0, sin(θ/2), 0, cos(θ/2)] で、90 度なら [0, 0.7071068, 0, 0.7071068] です。四つの値の二乗和が 1 から 0.002 より離れていると「rotationは正規化したクォータニオンにしてください」で拒否されます。
- scale は [x, y, z] の正の数です。0 や負の数は拒否されます。
- object.set_transform は transform を三つの項目ごと置き換えます。一部だけを変えるときも、get_draft で読んだ値をコピーして三つとも送ります。

### 基本形状の大きさ

kind mesh の物体は、components.geometry の primitive で基本形状を表示します。primitive は box・sphere・plane・cylinder・cone・capsule・torus のいずれかで、size は物体のローカル軸に沿った [x, y, z] の大きさ（メートル）です。形は物体の原点を中心に置かれ、size の要素がない軸は 1 として扱われます。

- box の size は3辺の長さです。初期ワールドの床 object.floor は size [20, 0.2, 20] の box を position [0, -0.1, 0] に置いているので、上面がちょうど y = 0 です。高さ h の箱を床に載せるには position の y を h/2 にします。
- plane を奥行き背景（interior_mapping）に使う場合の size は [幅, 高さ, 1] で、幅と高さは 0.001〜1000 メートルです。
- 衝突（components.collision）の shape は box・sphere・capsule・convex・mesh です。enabled が true なら、collision.size、geometry、model、vertices のどれかが必要です。mesh は physics.body_type が static の物体だけで使えます。

見た目の確認は render_scene で行います。

### 物体の種類とコンポーネント

物体の kind は group・mesh・light・audio・effect・collider・volume・spawn・socket・trigger・panel・character_entity・note のいずれかです。object.set_component の component は note・rain・model・light・audio・panel・effect・socket・physics・geometry・material・collision・animation・character・visibility・soundproof・subsurface・interaction・description・volumetric_fog・character_entity のいずれかで、値は全体で置き換わります。rendering-components の Schema に各コンポーネントの制約と例があります。

)md";
  // The view points into a string literal, which lives as long as the program, so callers may keep
  // it without copying and no call allocates. The text ends with an empty line, which lets a
  // heading be appended directly. If the closing delimiter were pulled up to the last sentence,
  // the next heading would run into that sentence and no longer be read as a heading.
  return text;
}

// Gives the rest of the api topic, after the generated operation list. It first finishes the
// edit_draft section with undo, leases, full saves and checks, then turns to the numbered HTTP
// sections. It cannot be read alone: it points up to the operation list by its heading and states
// that the list has 24 kinds. That number is typed here and again in the guide topic, so adding or
// removing an operation means changing both. The numbered headings are also referred to by number
// within the text, so a new section in the middle shifts those references.
std::string_view api_reference_tail() {
  // The text opens straight with a level-three heading and no line feed before it. Whatever is
  // placed in front must therefore end its own line first, or the heading marks become part of
  // that line. The generated section ends without a line feed, so the break has to be supplied
  // where the parts are joined. The part about full saves also names the guide topic's heading on
  // feature declarations, because edit_draft rebuilds those declarations while save_draft expects
  // them complete. Keep that contrast when editing either topic.
  static constexpr std::string_view text = R"md(### 差分編集の取り消しとやり直し

draft_history は action undo / redo で、edit.undo / edit.redo を下書きに送ります。取り消せるのは edit_draft で行った差分編集だけで、save_draft の全文保存より前へは戻せません。取り消す編集がなければ not_found「戻せる操作がありません」、やり直す編集がなければ not_found「やり直す操作がありません」です。取り消したい編集のあとに別の編集が続いていて一括で戻せない場合は conflict「他の編集が続いているため一括で元へ戻せません」です。undo・redo も operation_id ごとに一度だけ適用されます。

### 操作権（リース）

draft_lease は編集対象の操作権を扱います。

| action | 送る項目 | 内容 |
|---|---|---|
| acquire | object_ids、resource_ids（各128件まで。MCP の resource_ids は collection "lua_scripts" の {collection, id}） | 物体や Lua スクリプトの操作権を確保し、token と generation を返します |
| renew | token、generation | 操作権の期限を延ばします |
| release | token、generation | 操作権を手放します |

edit_draft に lease_token と lease_generation を付けると、そのバッチは操作権の範囲の中だけで適用されます。範囲外の物体は「保持していない物体はこの操作で変更できません」、範囲外の項目は「この操作では指定した制作情報を変更できません」で拒否されます。操作権が切れていれば「この物体の操作は終了しています。もう一度選択してください」です。制作画面と同時に編集する場合に使います。一人で編集するときは操作権なしで構いません。

### 全文保存（save_draft）

save_draft は下書きの文書を丸ごと保存します。

- mode update は同じ下書きを置き換えます。expected_draft_revision に現在の draft_revision を入れ、違えば conflict です。
- mode new は name の新しい下書きとして保存し、その下書きが編集可能になります。
- document は WorldDocument 全体です。保存の前に validate_document と同じ検査を受け、拒否されれば何も保存されません。
- edit_draft と違い、feature_declarations は作り直されません。文書が使う機能をすべて宣言しておきます（topic guide の「機能の宣言」）。
- 全文保存は undo の履歴をリセットし、変わったエンティティの revision を上げます。

少しの変更なら edit_draft、文書の大部分を作り直すなら save_draft が向いています。

### 文書の検証とギミックの試行

validate_document は document を保存せずに検査します。検査を通れば結果は {"valid": true, "local_assets_checked": true} です。通らなければ、最初に破った規則のメッセージの invalid_document（素材がなければ asset_unavailable）のエラーになります。検査は共通の Schema、文書の規則（schema_version "1.0.0"、root_object_id、物体の階層に根が一つで循環や存在しない親がないこと、物体は 10,000 個まで、参照先の存在、コンポーネントの値、ギミックと能力の宣言、Lua のコンパイル）、そして選択中のプロジェクトの素材の参照です。

preview_automation は draft_id・draft_revision・event を受け取り、その revision のギミックを隔離した状態で動かして結果を返します。本番のセッションへは何も発火せず、下書きも変わりません。event は手動ギミックなら {"type": "manual.triggered", "payload": {"automation_id": "ギミックID"}} のような起動イベントのオブジェクトで、AutomationEvent の形（type、id、object_id、audience、payload）です。

## 実装済みMCPツール

Web接続のMCPは、Web のワールド制作サービスにログインした利用者の権限で Web 上のワールドを扱う別の道具です。ローカルMCPとは接続も権限も別で、このローカルMCPは Web へ書き込みません。PCとWebの間でバージョンを移す作業は、利用者がはっきり依頼した場合だけ行います。Web接続のMCPも、下書きの編集には下の「4. 共通編集コマンド」と同じ edit.batch を使い、ワールド文書の形も同じです。

以下の番号付きの節は、Web のワールド制作サービスの HTTP API の形です。ローカル制作ツールの内部 API も同じ経路と同じ JSON の形を使います（たとえば下書きへのコマンドは POST /api/worlds/{world_id}/drafts/{draft_id}/commands）。ローカルMCPの各ツールは、この形の要求を選択中のプロジェクトへ一つ送ります。

## 1. 認証・権限・表記

- Web API はクッキーのセッションで利用者を識別し、状態を変える要求には X-CSRF-Token ヘッダーが必要です。ログインの設定は GET /api/auth/config、ログイン中の利用者は GET /api/auth/me で読みます。ローカル制作ツールの内部 API はログインを使わず、PCの利用者自身として答えます。
- ワールドごとの権限は effective_role と、can_edit・can_run・can_export・can_publish・can_manage_sharing の真偽値で表されます。
- JSON のキーは snake_case です。ID は文字列、revision は 0 以上の整数、時刻は数値です。
- エラーは {"error": {"code", "message"}} の形で、code は小文字の英単語、message は日本語の説明です。message の文言は画面にそのまま表示できます。

## 2. Schemaの取得

Schema は kebab-case の名前で取得します。ローカルMCPでは get_schema の name に指定します。

| 名前 | 内容 |
|---|---|
| world-document | ワールド文書 WorldDocument（schema_version "1.0.0"） |
| draft-command | 下書きへのコマンド（edit.batch などと preconditions） |
| draft-ack | コマンドの受付結果（operation_id、draft_revision、result） |
| draft-resource | 下書き（id、world_id、owner、document、draft_revision、entity_revisions ほか） |
| world-resource | ワールド（名前、権限、下書きとバージョンの一覧ほか） |
| asset-resource | 素材（id、name、kind、mime_type、size、status ほか） |
| character-template-resource | キャラクター原型 |
| prefab-resource | Prefab |
| rendering-components | 描画のコンポーネント（PBR材質、SSS、ボリューム霧、雨、奥行き背景）の制約と object.set_component 用の設定例 |

draft-command の CollectionUpsert にはシーンのパノラマ背景を変える例があり、world-document の SceneEnvironment にパノラマの各項目があります。

## 3. World・下書き・Version

ワールドは複数の下書きと、凍結されたバージョンを持ちます。

| 経路 | 内容 |
|---|---|
| GET /api/worlds | ワールドの一覧 |
| GET /api/worlds/{world_id} | ワールドの設定と下書き・バージョンの概要 |
| PATCH /api/worlds/{world_id} | ワールドの設定の変更 |
| GET /api/worlds/{world_id}/drafts | 下書きの一覧 |
| POST /api/worlds/{world_id}/drafts | 下書きの作成（name、operation_id、version_id を指定すればそのバージョンから） |
| POST /api/worlds/{world_id}/draft-copies | 下書きかバージョンの複製（source_draft_id か base_version_id） |
| GET /api/worlds/{world_id}/drafts/{draft_id} | 下書きの読み出し |
| PATCH /api/worlds/{world_id}/drafts/{draft_id} | 下書きの名前の変更 |
| DELETE /api/worlds/{world_id}/drafts/{draft_id} | 下書きの削除（operation_id、expected_draft_revision） |
| POST /api/worlds/{world_id}/drafts/{draft_id}/commands | 下書きへのコマンド |
| POST /api/worlds/{world_id}/drafts/{draft_id}/save | 下書きの全文保存 |
| GET /api/worlds/{world_id}/drafts/{draft_id}/history | 差分編集の履歴 |
| GET /api/worlds/{world_id}/versions | バージョンの一覧 |
| POST /api/worlds/{world_id}/versions | バージョンの保存（draft_id、draft_revision、name） |
| GET /api/worlds/{world_id}/versions/{version_id} | バージョンの読み出し |
| DELETE /api/worlds/{world_id}/versions/{version_id} | バージョンの削除（operation_id） |

- 下書きは draft_revision を持ち、保存・編集のたびに増えます。entity_revisions は下書きの中のエンティティごとの revision です。
- バージョンは source_revision（保存したときの下書きの draft_revision）を持ち、凍結されていて変更できません。バージョンを直すときは、そのバージョンから新しい下書きを作ります。

## 4. 共通編集コマンド

下書きへのコマンドは {"operation_id", "type", "payload", "preconditions"} の形で、type は次の6種類です。

| type | payload | 内容 |
|---|---|---|
| edit.batch | {"operations": [...], "lease_token", "lease_generation"} | 1〜128件の編集操作を順に適用する |
| edit.undo | {} | 直前の差分編集を取り消す |
| edit.redo | {} | 取り消した編集をやり直す |
| lease.acquire | {"mode", "object_ids", "resource_ids", "connection_id"} | 操作権を確保する |
| lease.renew | {"token", "generation"} | 操作権を延長する |
| lease.release | {"token", "generation"} | 操作権を手放す |

- edit.batch の operations に並べる操作は、上の「編集操作の一覧」の24種類です。操作の項目は type と同じ階層に置きます（コマンドの payload とは違い、操作の中には "payload" がありません）。
- 一覧の順序: シーン、資料、ギミックなどの一覧は order の小さい順、同じ order は id の順に並びます。順序を変えるには collection.upsert で項目全体を order を変えて送ります。
- revision: preconditions の entity_type・entity_id・revision が一つでも現在と違えば、コマンド全体が conflict で拒否されます。
- 操作権: 他の利用者が操作権を持つ物体や項目は変更できません。自分の操作権で編集するときは lease_token と lease_generation を付けます。
- 再送: 同じ operation_id のコマンドは一度だけ適用され、同じ内容の再送には最初の受付結果が返ります。同じ operation_id で内容を変えると operation_mismatch です。応答を受け取れなかったときは同じ operation_id と同じ内容で送り直します。
- 受付結果（draft-ack）は operation_id、新しい draft_revision、result を持ちます。edit.batch の result には変わったエンティティのID（changed）と履歴のID（history_id）が入ります。

## 5. commandsと全文saveの違い

| | commands（edit.batch） | 全文 save |
|---|---|---|
| 送るもの | 変更する操作だけ | 文書全体 |
| undo | できる | 履歴がリセットされる |
| 競合の確認 | preconditions（エンティティごと） | expected_draft_revision（下書き全体） |
| 向いている場面 | 少しずつの変更、同時編集 | 大きな作り直し、別の道具で作った文書の取り込み |

どちらも保存の前に同じ文書の検査を受け、拒否された場合は何も保存されません。collection.upsert は項目の全置換なので、既存の項目は読み直した全体をもとに変更します。

## 6. 試遊と仕掛けのプレビュー

POST /api/worlds/{world_id}/drafts/{draft_id}/automation/preview は、指定 revision の下書きのギミックを、本番とは切り離した状態で動かします。ローカルMCPでは preview_automation がこれを使います。本番のセッションへは発火せず、下書きも変わりません。結果で、実行された Action と変わる状態を確認できます。試遊は制作ツールのローカルのプレビューセッションで行います。

## 7. 素材・キャラクター・Prefab

Web のサービスの素材登録は3段階です。

1. upload-intents: 名前、kind、mime_type、大きさを伝えて、登録の受付を作ります。
2. upload: ファイルの中身を送ります。
3. complete: 検証を始めます。検証が終わると素材の status が ready になり、文書から参照できるようになります。拒否された素材は rejection_reason に理由が入ります。

ローカルMCPでは upload_asset が許可フォルダ内のファイルを一度に登録し、共通のバリデータで検証します。応答が分からない場合に自動で再送はしません。一覧は list_assets、上限は get_asset_policy で確認します。単体の素材は既定で 96 MiB までです。

キャラクター原型は文書の character_templates に置き、名前・プロフィール・公開項目と非公開項目（private_fields、secret_profile）・ステータス・並び順のステータス（sort_status_id）などを持ちます。Prefab は物体のひとまとまりの雛形で、prefab-resource の形です。

## 8. ZIPと出力ジョブ

- ワールドZIPの形式は topic zip にあります。
- Web のサービスでは、ZIPの書き出しはジョブとして進み、GET /api/jobs/{job_id} で進み具合と結果を読みます。
- ローカルMCPの export_zip は、下書き（draft_id）かバージョン（version_id）を、許可フォルダ内の relative_path の新しいZIPファイルへ書き出します。既存のファイルは上書きしません。素材も同梱されます。

## 9. 未実装の入口とエラー処理

- ローカル制作で対応していない操作は unsupported_local_operation で、メッセージは「ローカル制作で対応していない操作です」で始まるか、「このワールド操作はローカル制作に対応していません。」です。その場合は不足を利用者に報告し、GUI の操作やブラウザの操作へ自動で切り替えないでください。
- io_error のメッセージは固定文に置き換えられ、パスや OS の詳細は含まれません。
- 要求の形の誤りは invalid_request、見つからないものは not_found、古い revision は conflict です。conflict のあとは読み直してから新しい operation_id で送ります。
- 失敗した要求は何も保存しません。一つの要求の変更は、全部が保存されるか、何も保存されないかのどちらかです。
)md";
  // Like the first part, this returns a view of static text, so it stays valid after the call and
  // is the same on every call. This part ends with one line feed after its last list item. Text
  // added behind it needs an empty line first, or Markdown may take it as a continuation of that
  // item.
  return text;
}

}  // namespace vornakel::local_authoring::mcp
