<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>AboutWindow</name>
    <message>
        <source>Version %1</source>
        <translation>バージョン %1</translation>
    </message>
    <message>
        <source>Proprietary software. All rights reserved.</source>
        <translation>プロプライエタリソフトウェア。無断複製・転載を禁じます。</translation>
    </message>
    <message>
        <source>Built with Qt %1</source>
        <translation>Qt %1 でビルド</translation>
    </message>
    <message>
        <source>About Corvane Network</source>
        <translation>Corvane Network について</translation>
    </message>
</context>
<context>
    <name>AuthKeyView</name>
    <message>
        <source>Connect to Corvane Network</source>
        <translation>Corvane Network に接続</translation>
    </message>
    <message>
        <source>Enter the device name and auth key from your Corvane dashboard (Add Device).</source>
        <translation>Corvane ダッシュボードの「デバイスを追加」で表示されるデバイス名と認証キーを入力してください。</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>デバイス名</translation>
    </message>
    <message>
        <source>Paste your auth key here...</source>
        <translation>ここに認証キーを貼り付け…</translation>
    </message>
    <message>
        <source>Auth Key</source>
        <translation>認証キー</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>接続中…</translation>
    </message>
</context>
<context>
    <name>AuthKeyWindow</name>
    <message>
        <source>Connect to Network</source>
        <translation>ネットワークに接続</translation>
    </message>
</context>
<context>
    <name>CorvaneApp</name>
    <message>
        <source>Open Corvane Network</source>
        <translation>Corvane Network を開く</translation>
    </message>
    <message>
        <source>Start at Login could not be turned on</source>
        <translation>「ログイン時に起動」をオンにできませんでした</translation>
    </message>
    <message>
        <source>Start at Login could not be turned off</source>
        <translation>「ログイン時に起動」をオフにできませんでした</translation>
    </message>
</context>
<context>
    <name>DeviceListModel</name>
    <message>
        <source>Online</source>
        <translation>オンライン</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>オフライン</translation>
    </message>
</context>
<context>
    <name>DevicesSubmenu</name>
    <message>
        <source>Devices</source>
        <translation>デバイス</translation>
    </message>
    <message numerus="yes">
        <source>(%n)</source>
        <translation>
            <numerusform>(%n)</numerusform>
        </translation>
    </message>
    <message>
        <source>Copy IP Address</source>
        <translation>IP アドレスをコピー</translation>
    </message>
    <message>
        <source>Copy IPv6 Address</source>
        <translation>IPv6 アドレスをコピー</translation>
    </message>
    <message>
        <source>Copy DNS Name</source>
        <translation>DNS 名をコピー</translation>
    </message>
    <message>
        <source>Filter devices</source>
        <translation>デバイスを絞り込む</translation>
    </message>
    <message>
        <source>No matching devices</source>
        <translation>一致するデバイスはありません</translation>
    </message>
</context>
<context>
    <name>MenuBarView</name>
    <message>
        <source>IP Address</source>
        <translation>IP アドレス</translation>
    </message>
    <message>
        <source>Hostname</source>
        <translation>ホスト名</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Open the Download Page</source>
        <translation>ダウンロードページを開く</translation>
    </message>
</context>
<context>
    <name>NotificationRules</name>
    <message>
        <source>Login failed</source>
        <translation>ログインに失敗しました</translation>
    </message>
    <message>
        <source>Couldn&apos;t switch networks</source>
        <translation>ネットワークを切り替えられませんでした</translation>
    </message>
    <message>
        <source>Couldn&apos;t remove the network</source>
        <translation>ネットワークを削除できませんでした</translation>
    </message>
    <message>
        <source>Couldn&apos;t remove %1</source>
        <translation>%1 を削除できませんでした</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>切断されました</translation>
    </message>
    <message>
        <source>The connection to the network was lost.</source>
        <translation>ネットワークとの接続が切れました。</translation>
    </message>
    <message>
        <source>The connection to %1 was lost.</source>
        <translation>%1 との接続が切れました。</translation>
    </message>
    <message>
        <source>Not connected.</source>
        <translation>接続されていません。</translation>
    </message>
    <message>
        <source>Connected.</source>
        <translation>接続されています。</translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation>%1 に接続されています。</translation>
    </message>
    <message>
        <source>Corvane daemon is running again</source>
        <translation>Corvane デーモンが再開しました</translation>
    </message>
    <message>
        <source>Corvane daemon stopped</source>
        <translation>Corvane デーモンが停止しました</translation>
    </message>
    <message>
        <source>Can&apos;t reach the Corvane daemon</source>
        <translation>Corvane デーモンに接続できません</translation>
    </message>
    <message>
        <source>Reconnected</source>
        <translation>再接続しました</translation>
    </message>
    <message>
        <source>The connection to the network is back.</source>
        <translation>ネットワークへの接続が戻りました。</translation>
    </message>
    <message>
        <source>The connection to %1 is back.</source>
        <translation>%1 への接続が戻りました。</translation>
    </message>
    <message>
        <source>This device is off the network until the daemon runs again. Logging in from the panel starts it.</source>
        <translation>デーモンが再び動くまで、このデバイスはネットワークから外れています。パネルからログインするとデーモンが起動します。</translation>
    </message>
</context>
<context>
    <name>PanelCommands</name>
    <message>
        <source>Switch network</source>
        <translation>ネットワークを切り替え</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>Connect (%1)</source>
        <translation>接続 (%1)</translation>
    </message>
    <message>
        <source>Use Auth Key...</source>
        <translation>認証キーを使用…</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>再読み込み</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>アップデートを確認…</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Web サイト</translation>
    </message>
    <message>
        <source>Quit Corvane Network</source>
        <translation>Corvane Network を終了</translation>
    </message>
</context>
<context>
    <name>ProfileLine</name>
    <message>
        <source>Remove profile</source>
        <translation>プロファイルを削除</translation>
    </message>
</context>
<context>
    <name>ProfileText</name>
    <message>
        <source>Network: %1</source>
        <translation>ネットワーク: %1</translation>
    </message>
    <message>
        <source>Account: %1</source>
        <translation>アカウント: %1</translation>
    </message>
</context>
<context>
    <name>StatusProblem</name>
    <message>
        <source>The Corvane daemon is not running</source>
        <translation>Corvane デーモンが実行されていません</translation>
    </message>
    <message>
        <source>The Corvane client is missing</source>
        <translation>Corvane クライアントが見つかりません</translation>
    </message>
    <message>
        <source>The daemon did not answer in time</source>
        <translation>デーモンが時間内に応答しませんでした</translation>
    </message>
    <message>
        <source>The daemon&apos;s answer could not be read</source>
        <translation>デーモンの応答を読み取れませんでした</translation>
    </message>
</context>
<context>
    <name>StatusText</name>
    <message>
        <source>Connected</source>
        <translation>接続済み</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>接続中…</translation>
    </message>
    <message>
        <source>Needs Login</source>
        <translation>ログインが必要</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>停止中</translation>
    </message>
    <message>
        <source>The Corvane client is missing. Install the Corvane daemon and its client from the download page.</source>
        <translation>Corvane クライアントが見つかりません。ダウンロードページから Corvane デーモンとそのクライアントをインストールしてください。</translation>
    </message>
</context>
<context>
    <name>TrayMenuModel</name>
    <message>
        <source>%1 (offline)</source>
        <translation>%1 (オフライン)</translation>
    </message>
    <message>
        <source>All Devices...</source>
        <translation>すべてのデバイス…</translation>
    </message>
    <message>
        <source>Devices (%1)</source>
        <translation>デバイス (%1)</translation>
    </message>
    <message>
        <source>IP Address: %1</source>
        <translation>IP アドレス: %1</translation>
    </message>
    <message>
        <source>Hostname: %1</source>
        <translation>ホスト名: %1</translation>
    </message>
    <message>
        <source>Open Corvane Network</source>
        <translation>Corvane Network を開く</translation>
    </message>
    <message>
        <source>Connected: %1</source>
        <translation>接続済み: %1</translation>
    </message>
    <message>
        <source>Connected: %1 on %2</source>
        <translation>接続済み: %1 (ネットワーク %2)</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>ログイン時に起動</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>通知</translation>
    </message>
    <message>
        <source>About Corvane Network</source>
        <translation>Corvane Network について</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Software Update</source>
        <translation>ソフトウェアアップデート</translation>
    </message>
    <message>
        <source>Version %1 is available. You have %2.</source>
        <translation>バージョン %1 が利用可能です。現在のバージョンは %2 です。</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>ダウンロード</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Version %1. Your Corvane Network is up to date.</source>
        <translation>バージョン %1。Corvane Network は最新の状態です。</translation>
    </message>
    <message>
        <source>Couldn&apos;t check for updates: %1</source>
        <translation>アップデートを確認できませんでした: %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
</TS>
