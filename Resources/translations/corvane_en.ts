<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
    <context>
        <name>Corvane</name>
        <message>
            <source> · 当前输入设备</source>
            <translation> · current input device</translation>
        </message>
        <message>
            <source> 录入</source>
            <translation> enrolled</translation>
        </message>
        <message>
            <source> 自动学会</source>
            <translation> learned</translation>
        </message>
        <message>
            <source>%@ / %@ · 下载完成后自动生效，不影响听写</source>
            <translation>%@ / %@ · used as soon as the download completes; dictation goes on meanwhile</translation>
        </message>
        <message>
            <source>%@ 上的这个链接打不开：文档不存在，或者没有共享给「知道链接的人」</source>
            <translation>This link on %@ can't be opened: the document doesn't exist or isn't shared with “anyone with the link”.</translation>
        </message>
        <message>
            <source>%@ 校验失败，已删除，请重试</source>
            <translation>%@ failed verification and was deleted. Please try again</translation>
        </message>
        <message>
            <source>%@ 的文档需要登录才能读取：请把文档设为「知道链接的人可查看」，或导出成 Word / Markdown / PDF 后用「从文件导入」</source>
            <translation>The document on %@ needs a sign-in to be read: set it to “anyone with the link can view”, or export it as Word / Markdown / PDF and use “Import from file”.</translation>
        </message>
        <message>
            <source>%lld / %lld</source>
            <translation>%lld / %lld</translation>
        </message>
        <message>
            <source>API key 无效或已失效</source>
            <translation>The API key is invalid or has expired</translation>
        </message>
        <message>
            <source>Corvane已连接 OpenRouter</source>
            <translation>Corvane is connected to OpenRouter</translation>
        </message>
        <message>
            <source>fn / 🌐</source>
            <translation>fn / 🌐</translation>
        </message>
        <message>
            <source>iPhone 没有待命：在手机Corvane ›「Mac」里点「开始待命」再念。</source>
            <translation>The phone is not on standby: in Corvane on the phone, open “Mac”, tap “Start standby”, then read.</translation>
        </message>
        <message>
            <source>iPhone（Corvane App）</source>
            <translation>iPhone (Corvane app)</translation>
        </message>
        <message>
            <source>「%@」想用作这台 Mac 的麦克风</source>
            <translation>“%@” wants to be this computer's microphone</translation>
        </message>
        <message>
            <source>「%@」没有连接。连上它再录入。</source>
            <translation>“%@” is not connected. Connect it, then enrol.</translation>
        </message>
        <message>
            <source>上一次听写去掉了 %@ 秒别人的声音</source>
            <translation>The last dictation removed %@ s of other voices</translation>
        </message>
        <message>
            <source>下载 %@ 失败（HTTP %lld）</source>
            <translation>Downloading %@ failed (HTTP %lld)</translation>
        </message>
        <message>
            <source>下载中文/英文语音模型</source>
            <translation>Downloading the Chinese/English speech model</translation>
        </message>
        <message>
            <source>下载声纹模型</source>
            <translation>Downloading the voice-print models</translation>
        </message>
        <message>
            <source>下载失败：%@</source>
            <translation>Download failed: %@</translation>
        </message>
        <message>
            <source>下载英文增强模型</source>
            <translation>Downloading the English model</translation>
        </message>
        <message>
            <source>下载英文增强模型（Whisper）</source>
            <translation>Downloading the enhanced English model (Whisper)</translation>
        </message>
        <message>
            <source>下载语音模型</source>
            <translation>Downloading the speech model</translation>
        </message>
        <message>
            <source>今天的整理额度用完了</source>
            <translation>Today's clean-up quota is used up</translation>
        </message>
        <message>
            <source>你在 OpenRouter 上取消了授权</source>
            <translation>You cancelled the authorization on OpenRouter</translation>
        </message>
        <message>
            <source>允许</source>
            <translation>Allow</translation>
        </message>
        <message>
            <source>关闭时保留，再开启不用重新下载</source>
            <translation>Kept while off; no new download when switched on again</translation>
        </message>
        <message>
            <source>其他 OpenAI 兼容服务</source>
            <translation>Other OpenAI-compatible service</translation>
        </message>
        <message>
            <source>再开启「声纹识别」时会重新下载（%@）。你的声纹会保留。</source>
            <translation>Switching “Voice print” on again downloads them again (%@). Your voice prints are kept.</translation>
        </message>
        <message>
            <source>准备英文增强模型（首次约 2 分钟）</source>
            <translation>Preparing the English model (about 2 minutes the first time)</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>删除后，这个设备会从之后的听写里重新学习你的声音。</source>
            <translation>This device will then learn your voice again from later dictations.</translation>
        </message>
        <message>
            <source>删除声纹模型（%@）</source>
            <translation>Delete voice-print models (%@)</translation>
        </message>
        <message>
            <source>删除声纹模型？</source>
            <translation>Delete the voice-print models?</translation>
        </message>
        <message>
            <source>删除这个设备的声纹？</source>
            <translation>Delete this device's voice print?</translation>
        </message>
        <message>
            <source>加载语音模型</source>
            <translation>Loading the speech model</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>取消（Esc）</source>
            <translation>Cancel (Esc)</translation>
        </message>
        <message>
            <source>只有你自己的 iPhone 才点允许。</source>
            <translation>Only allow your own phone.</translation>
        </message>
        <message>
            <source>可以关掉这个页面。</source>
            <translation>You can close this page.</translation>
        </message>
        <message>
            <source>可以关掉这个页面，回到Corvane。</source>
            <translation>You can close this page and return to Corvane.</translation>
        </message>
        <message>
            <source>右 Command ⌘</source>
            <translation>Right Command ⌘</translation>
        </message>
        <message>
            <source>右 Control ⌃</source>
            <translation>Right Control ⌃</translation>
        </message>
        <message>
            <source>右 Option ⌥</source>
            <translation>Right Option ⌥</translation>
        </message>
        <message>
            <source>右 ⇧</source>
            <translation>Right ⇧</translation>
        </message>
        <message>
            <source>右 ⌃</source>
            <translation>Right ⌃</translation>
        </message>
        <message>
            <source>右 ⌘</source>
            <translation>Right ⌘</translation>
        </message>
        <message>
            <source>右 ⌥</source>
            <translation>Right ⌥</translation>
        </message>
        <message>
            <source>在 iPhone 的Corvane ›「Mac」点「与 Mac 配对」，再点这里的「开始配对」。Mac 会播一段很轻的声音，手机听到后在这里点「允许」。</source>
            <translation>In Corvane on the phone, open “Mac” and tap “Pair with Mac”, then click “Start pairing” here. The computer plays a very quiet sound; once the phone has heard it, click “Allow” here.</translation>
        </message>
        <message>
            <source>在 iPhone 的Corvane ›「Mac」点「与 Mac 配对」，手机放在 Mac 旁边。</source>
            <translation>In Corvane on the phone, open “Mac” and tap “Pair with Mac”; keep the phone next to the computer.</translation>
        </message>
        <message>
            <source>声纹判断</source>
            <translation>Checking voice</translation>
        </message>
        <message>
            <source>声纹模型</source>
            <translation>Voice-print models</translation>
        </message>
        <message>
            <source>声纹模型没有下载完</source>
            <translation>The voice-print models did not finish downloading</translation>
        </message>
        <message>
            <source>声纹模型还没下载</source>
            <translation>The voice-print models have not been downloaded yet</translation>
        </message>
        <message>
            <source>声纹识别</source>
            <translation>Voice print</translation>
        </message>
        <message>
            <source>复制</source>
            <translation>Copy</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>左 ⇧</source>
            <translation>Left ⇧</translation>
        </message>
        <message>
            <source>左 ⌃</source>
            <translation>Left ⌃</translation>
        </message>
        <message>
            <source>左 ⌘</source>
            <translation>Left ⌘</translation>
        </message>
        <message>
            <source>左 ⌥</source>
            <translation>Left ⌥</translation>
        </message>
        <message>
            <source>已保存</source>
            <translation>Saved</translation>
        </message>
        <message>
            <source>已保存 · 已加入词典：</source>
            <translation>Saved · Added to the dictionary: </translation>
        </message>
        <message>
            <source>已保存 · 已记住你的修改</source>
            <translation>Saved · Your edit was remembered</translation>
        </message>
        <message>
            <source>已取消授权</source>
            <translation>Authorization cancelled</translation>
        </message>
        <message>
            <source>已复制</source>
            <translation>Copied</translation>
        </message>
        <message>
            <source>已撤销</source>
            <translation>Undone</translation>
        </message>
        <message>
            <source>已经配对过一台同名的 iPhone，允许后它会被替换。只有你自己的 iPhone 才点允许。</source>
            <translation>A phone with this name is already paired; allowing replaces it. Only allow your own phone.</translation>
        </message>
        <message>
            <source>已连接</source>
            <translation>Connected</translation>
        </message>
        <message>
            <source>已连接 · 免费账户，先用免费模型（今天还剩 %lld 次）</source>
            <translation>Connected · Free account, using the free model for now (%lld requests left today)</translation>
        </message>
        <message>
            <source>常驻：始终保持加载（约 500 MB），最快</source>
            <translation>Resident: always loaded (about 500 MB), fastest</translation>
        </message>
        <message>
            <source>开启时会下载声纹模型（%@），只需一次，之后完全在本机运行。</source>
            <translation>Switching on downloads the voice-print models (%@) once; after that everything runs on this computer.</translation>
        </message>
        <message>
            <source>开始念</source>
            <translation>Start reading</translation>
        </message>
        <message>
            <source>开始配对</source>
            <translation>Start pairing</translation>
        </message>
        <message>
            <source>当前输入设备</source>
            <translation>Current input device</translation>
        </message>
        <message>
            <source>当前输入设备 · 正在学习（%lld/%lld），正常听写即可</source>
            <translation>Current input device · learning (%lld/%lld), just dictate as usual</translation>
        </message>
        <message>
            <source>录入声纹</source>
            <translation>Enrol your voice</translation>
        </message>
        <message>
            <source>录到的说话声太少，请再录一次</source>
            <translation>Too little speech was recorded. Please record again.</translation>
        </message>
        <message>
            <source>录好了</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>待命中 · 还剩 %lld 分钟</source>
            <translation>On standby · %lld min left</translation>
        </message>
        <message>
            <source>念完了</source>
            <translation>Done reading</translation>
        </message>
        <message>
            <source>手动录入</source>
            <translation>Enrol now</translation>
        </message>
        <message>
            <source>打包或解包失败</source>
            <translation>Packing or unpacking failed</translation>
        </message>
        <message>
            <source>执行指令</source>
            <translation>Running command</translation>
        </message>
        <message>
            <source>拒绝</source>
            <translation>Deny</translation>
        </message>
        <message>
            <source>指令</source>
            <translation>Command</translation>
        </message>
        <message>
            <source>插入中</source>
            <translation>Inserting</translation>
        </message>
        <message>
            <source>撤销</source>
            <translation>Undo</translation>
        </message>
        <message>
            <source>改写服务出错（%lld）：%@</source>
            <translation>The rewriting service failed (%lld): %@</translation>
        </message>
        <message>
            <source>改写服务拒绝了这段内容</source>
            <translation>The rewriting service refused this text</translation>
        </message>
        <message>
            <source>整理</source>
            <translation>Tidy up</translation>
        </message>
        <message>
            <source>整理中</source>
            <translation>Tidying up</translation>
        </message>
        <message>
            <source>整理服务账户余额不足</source>
            <translation>The clean-up service account has insufficient balance</translation>
        </message>
        <message>
            <source>无法保存 OpenRouter 密钥：%@</source>
            <translation>Couldn't save the OpenRouter key: %@</translation>
        </message>
        <message>
            <source>无法开始登录：%@</source>
            <translation>Couldn't start signing in: %@</translation>
        </message>
        <message>
            <source>无法用 Mac 扬声器播放配对声音</source>
            <translation>Cannot play the pairing sound through the Mac's speaker</translation>
        </message>
        <message>
            <source>智谱 GLM</source>
            <translation>Zhipu GLM</translation>
        </message>
        <message>
            <source>月之暗面 Kimi</source>
            <translation>Moonshot Kimi</translation>
        </message>
        <message>
            <source>有人插话时，只保留你的声音。每个输入设备会从你最初几次听写里自动学会你的声音，也可以手动录入；声纹只存在本机，不存录音。</source>
            <translation>When someone else talks, only your voice is kept. Each input device learns your voice from your first few dictations, or you can enrol by hand; voice prints stay on this computer and no recordings are kept.</translation>
        </message>
        <message>
            <source>木琴</source>
            <translation>Marimba</translation>
        </message>
        <message>
            <source>未待命 · 这时用 Mac 麦克风（在手机「Mac」页点开始待命）</source>
            <translation>Not on standby · the computer's microphone is used (tap Start standby on the phone's “Mac” page)</translation>
        </message>
        <message>
            <source>未插入</source>
            <translation>Not inserted</translation>
        </message>
        <message>
            <source>未知设备</source>
            <translation>Unknown device</translation>
        </message>
        <message>
            <source>未知错误</source>
            <translation>Unknown error</translation>
        </message>
        <message>
            <source>正在下载声纹模型</source>
            <translation>Downloading the voice-print models</translation>
        </message>
        <message>
            <source>正在听…</source>
            <translation>Listening…</translation>
        </message>
        <message>
            <source>正在生成声纹…</source>
            <translation>Making the voice print…</translation>
        </message>
        <message>
            <source>正在用 Mac 扬声器播放配对声音…</source>
            <translation>Playing the pairing sound on the computer's speaker…</translation>
        </message>
        <message>
            <source>水滴</source>
            <translation>Droplet</translation>
        </message>
        <message>
            <source>没找到输入框 · 已收进菜单栏</source>
            <translation>No text field found · Kept in the status area</translation>
        </message>
        <message>
            <source>没有录到足够的声音，请再念一次</source>
            <translation>Not enough sound was recorded; please read it again</translation>
        </message>
        <message>
            <source>没有手机来配对。确认手机上的Corvane正在「与 Mac 配对」，并放在 Mac 旁边。</source>
            <translation>No phone came to pair. Make sure Corvane on the phone is on "Pair with Mac" and the phone is next to the computer.</translation>
        </message>
        <message>
            <source>没有找到可用的麦克风</source>
            <translation>No usable microphone was found</translation>
        </message>
        <message>
            <source>没有连上网络。联网后会自动继续下载。</source>
            <translation>Not connected to the internet. The download continues by itself once you are online.</translation>
        </message>
        <message>
            <source>浅色</source>
            <translation>Light</translation>
        </message>
        <message>
            <source>深色</source>
            <translation>Dark</translation>
        </message>
        <message>
            <source>点「开始念」，念完再点「念完了」</source>
            <translation>Click “Start reading”, then “Done reading” when finished</translation>
        </message>
        <message>
            <source>玻璃</source>
            <translation>Glass</translation>
        </message>
        <message>
            <source>用平常说话的音量，把下面的句子念一遍。环境尽量安静，只有你一个人说话。</source>
            <translation>Read the sentence below at your usual speaking volume. Keep it as quiet as you can, with only you speaking.</translation>
        </message>
        <message>
            <source>登录超时，请重试</source>
            <translation>Sign-in timed out. Please try again.</translation>
        </message>
        <message>
            <source>省内存：1 分钟不用就释放</source>
            <translation>Memory saver: release after 1 minute unused</translation>
        </message>
        <message>
            <source>磁盘空间不够，下载停下了。清理一些空间后再试。</source>
            <translation>The disk is full, so the download stopped. Free up some space and try again.</translation>
        </message>
        <message>
            <source>磁盘空间不够：需要约 %@ 可用空间，现在只剩 %@。清理一些空间后再试。</source>
            <translation>Not enough disk space: about %@ is needed, only %@ is left. Free up some space and try again.</translation>
        </message>
        <message>
            <source>简体</source>
            <translation>Simplified</translation>
        </message>
        <message>
            <source>繁體</source>
            <translation>Traditional</translation>
        </message>
        <message>
            <source>网络错误</source>
            <translation>Network error</translation>
        </message>
        <message>
            <source>自动（推荐）：内存紧张或 3 分钟不用时释放</source>
            <translation>Automatic (recommended): release when memory is tight or after 3 minutes unused</translation>
        </message>
        <message>
            <source>英文增强模型加载失败</source>
            <translation>The English model failed to load</translation>
        </message>
        <message>
            <source>获取模型文件列表失败</source>
            <translation>Getting the model's file list failed</translation>
        </message>
        <message>
            <source>解压模型</source>
            <translation>Unpacking the model</translation>
        </message>
        <message>
            <source>解压模型失败</source>
            <translation>Unpacking the model failed</translation>
        </message>
        <message>
            <source>识别</source>
            <translation>Recognize</translation>
        </message>
        <message>
            <source>识别中</source>
            <translation>Recognizing</translation>
        </message>
        <message>
            <source>语音模型加载失败，请在设置里重新下载</source>
            <translation>The speech model failed to load. Download it again in Settings</translation>
        </message>
        <message>
            <source>语音模型文件缺失：%@</source>
            <translation>Speech model file missing: %@</translation>
        </message>
        <message>
            <source>语音识别引擎初始化失败：%@</source>
            <translation>Speech recognition engine failed to initialise: %@</translation>
        </message>
        <message>
            <source>说明</source>
            <translation>More info</translation>
        </message>
        <message>
            <source>请求太频繁，稍后再试</source>
            <translation>Too many requests, try again later</translation>
        </message>
        <message>
            <source>读不到 %@ 的正文（页面靠脚本渲染）：请导出成 Word / Markdown / PDF 后用「从文件导入」</source>
            <translation>Couldn't read the text on %@ (the page is rendered by scripts): export it as Word / Markdown / PDF and use “Import from file”.</translation>
        </message>
        <message>
            <source>豆包（火山方舟）</source>
            <translation>Doubao (Volcano Engine Ark)</translation>
        </message>
        <message>
            <source>跟随系统</source>
            <translation>Follow system</translation>
        </message>
        <message>
            <source>还没有配对的 iPhone</source>
            <translation>No paired phone yet</translation>
        </message>
        <message>
            <source>还没有配置 API key</source>
            <translation>No API key has been configured yet</translation>
        </message>
        <message>
            <source>这不是Corvane的备份文件</source>
            <translation>This is not a Corvane backup file</translation>
        </message>
        <message>
            <source>这份声纹用于「%@」，请用这个设备念</source>
            <translation>This voice print is for “%@”; read with this device</translation>
        </message>
        <message>
            <source>连不上下载服务器。检查网络后点「重试」，已下载的部分会保留。</source>
            <translation>Can't reach the download server. Check the network and click "Retry"; what was downloaded is kept.</translation>
        </message>
        <message>
            <source>连接 OpenRouter 失败（%lld），请重试</source>
            <translation>Couldn't connect to OpenRouter (%lld). Please try again.</translation>
        </message>
        <message>
            <source>连接 OpenRouter 失败：%@</source>
            <translation>Couldn't connect to OpenRouter: %@</translation>
        </message>
        <message>
            <source>退出 Corvane</source>
            <translation>Quit Corvane</translation>
        </message>
        <message>
            <source>通义千问（阿里云百炼）</source>
            <translation>Qwen (Alibaba Cloud Model Studio)</translation>
        </message>
        <message>
            <source>通话中 · 未静音时对方能听到</source>
            <translation>In a call · The other side can hear you unless muted</translation>
        </message>
        <message>
            <source>部分内容整理失败，已用原文代替</source>
            <translation>Part of the text could not be cleaned up; the original was used instead</translation>
        </message>
        <message>
            <source>配对另一台 iPhone</source>
            <translation>Pair another phone</translation>
        </message>
        <message>
            <source>配对失败次数过多，已停止。请重新开始配对。</source>
            <translation>Too many failed pairing attempts; pairing stopped. Start pairing again.</translation>
        </message>
        <message>
            <source>重念上一句</source>
            <translation>Read the previous one again</translation>
        </message>
        <message>
            <source>重新录入</source>
            <translation>Enrol again</translation>
        </message>
        <message>
            <source>重新识别</source>
            <translation>Recognizing again</translation>
        </message>
        <message>
            <source>重试</source>
            <translation>Retry</translation>
        </message>
        <message>
            <source>钥匙串项目的服务名或账户名不是有效的文本</source>
            <translation>The keychain item's service or account name is not valid text</translation>
        </message>
        <message>
            <source>键%lld</source>
            <translation>Key %lld</translation>
        </message>
        <message>
            <source>麦克风无法启动</source>
            <translation>The microphone could not be started</translation>
        </message>
        <message>
            <source>麦克风没有声音 · 检查是否静音或选错设备</source>
            <translation>No sound from the microphone · Check whether it is muted or the wrong device</translation>
        </message>
    </context>
</TS>
