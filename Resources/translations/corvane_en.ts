<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
    <context>
        <name>Corvane</name>
        <message>
            <source> / 千次</source>
            <translation> / 1,000 uses</translation>
        </message>
        <message>
            <source> · 当前输入设备</source>
            <translation> · current input device</translation>
        </message>
        <message>
            <source> 个模型</source>
            <translation> models</translation>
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
            <source>%@ · 文字已存，录音没能保存</source>
            <translation>%@ · text saved, but not its recording</translation>
        </message>
        <message>
            <source>%@ · 磁盘满了，历史先存在临时文件夹，有空间时移回</source>
            <translation>%@ · disk full: history kept in a temporary folder for now</translation>
        </message>
        <message>
            <source>%@ · 磁盘满了，有空间时再存进历史</source>
            <translation>%@ · disk full: saved to the history once there is room</translation>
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
            <source>%@ 读取失败</source>
            <translation>Could not read %@</translation>
        </message>
        <message>
            <source>%@（连续互通相机）</source>
            <translation>%@ (Continuity Camera)</translation>
        </message>
        <message>
            <source>%@：%@</source>
            <translation>%@: %@</translation>
        </message>
        <message>
            <source>%lld / %lld</source>
            <translation>%lld / %lld</translation>
        </message>
        <message>
            <source>%lld 个</source>
            <translation>%lld</translation>
        </message>
        <message>
            <source>%lld 个录音</source>
            <translation>%lld recordings</translation>
        </message>
        <message>
            <source>%lld 个文件</source>
            <translation>%lld files</translation>
        </message>
        <message>
            <source>%lld 个词条</source>
            <translation>%lld terms</translation>
        </message>
        <message>
            <source>%lld 个链接</source>
            <translation>%lld links</translation>
        </message>
        <message>
            <source>%lld 字节</source>
            <translation>%lld bytes</translation>
        </message>
        <message>
            <source>%lld%</source>
            <translation>%lld%</translation>
        </message>
        <message>
            <source>1 GB</source>
            <translation>1 GB</translation>
        </message>
        <message>
            <source>1 天</source>
            <translation>1 day</translation>
        </message>
        <message>
            <source>1 字节</source>
            <translation>1 byte</translation>
        </message>
        <message>
            <source>200 MB</source>
            <translation>200 MB</translation>
        </message>
        <message>
            <source>30 天</source>
            <translation>30 days</translation>
        </message>
        <message>
            <source>5 GB</source>
            <translation>5 GB</translation>
        </message>
        <message>
            <source>500 MB</source>
            <translation>500 MB</translation>
        </message>
        <message>
            <source>7 天</source>
            <translation>7 days</translation>
        </message>
        <message>
            <source>API key 无效或已失效</source>
            <translation>The API key is invalid or has expired</translation>
        </message>
        <message>
            <source>API key（sk-ant-…）</source>
            <translation>API key (sk-ant-…)</translation>
        </message>
        <message>
            <source>Claude（Anthropic）</source>
            <translation>Claude (Anthropic)</translation>
        </message>
        <message>
            <source>Corvane</source>
            <translation>Corvane</translation>
        </message>
        <message>
            <source>Corvane %@ 可以更新了。下载后在退出Corvane时安装。</source>
            <translation>Corvane %@ is available. It downloads now and installs when you quit Corvane.</translation>
        </message>
        <message>
            <source>Corvane %@ 已下载并通过校验，退出Corvane时安装。</source>
            <translation>Corvane %@ is downloaded and verified; it installs when Corvane quits.</translation>
        </message>
        <message>
            <source>Corvane Cloud / 自建代理</source>
            <translation>Corvane Cloud / your own proxy</translation>
        </message>
        <message>
            <source>Corvane从你的使用里自己学到的词：你改过的词马上学；没改过的词，在不同的两天里说过（或说过三次）、或者输入框周围本来就这么写，才学。学错了就删掉，删掉后如果以后又常说，还会再学回来。</source>
            <translation>Words Corvane learned from your use: a word you corrected is learned at once; others are learned once you said them on two different days (or three times), or when the text around the cursor already writes them so. Delete a wrongly learned word; if you keep saying it, it will be learned again.</translation>
        </message>
        <message>
            <source>Corvane已是最新版本。</source>
            <translation>Corvane is up to date.</translation>
        </message>
        <message>
            <source>Corvane已连接 OpenRouter</source>
            <translation>Corvane is connected to OpenRouter</translation>
        </message>
        <message>
            <source>Corvane帮你做了这些</source>
            <translation>What Corvane did for you</translation>
        </message>
        <message>
            <source>Corvane数据 %@.corvanebackup</source>
            <translation>Corvane data %@.corvanebackup</translation>
        </message>
        <message>
            <source>Corvane正在听</source>
            <translation>Corvane is listening</translation>
        </message>
        <message>
            <source>Corvane正在整理</source>
            <translation>Corvane is tidying up</translation>
        </message>
        <message>
            <source>Corvane词典.csv</source>
            <translation>Corvane Dictionary.csv</translation>
        </message>
        <message>
            <source>Corvane需要听到你说话，并把文字放进其他 App。授权成功会自动打勾。</source>
            <translation>Corvane needs to hear you and put text into other apps. Each one ticks itself once granted.</translation>
        </message>
        <message>
            <source>Corvane：在本机识别的听写。</source>
            <translation>Corvane: dictation recognised on this computer.</translation>
        </message>
        <message>
            <source>Google 文档里学不到修改 · 需开启它的屏幕阅读器支持</source>
            <translation>Edits in Google Docs cannot be learned · turn on its screen-reader support</translation>
        </message>
        <message>
            <source>Haiku 5.5（更快）</source>
            <translation>Haiku 5.5 (faster)</translation>
        </message>
        <message>
            <source>OpenRouter 今天的免费次数用完了 · 已插入原文。累计充值 10 美元后每天 1,000 次，或在设置里换付费模型</source>
            <translation>OpenRouter’s free requests for today are used up · inserted the transcript. After topping up 10 USD in total you get 1,000 a day, or choose a paid model in Settings</translation>
        </message>
        <message>
            <source>OpenRouter 余额不足 · 已插入原文。在设置 › 整理服务里充值，或换回免费模型</source>
            <translation>OpenRouter balance too low · inserted the transcript. Top up under Settings › Cleanup service, or switch back to a free model</translation>
        </message>
        <message>
            <source>Sonnet 5.5（推荐）</source>
            <translation>Sonnet 5.5 (recommended)</translation>
        </message>
        <message>
            <source>fn 键被系统占用：按下会同时打开表情或系统听写。</source>
            <translation>The fn key is taken by the system: pressing it also opens emoji or system dictation.</translation>
        </message>
        <message>
            <source>iPhone 无法录音：</source>
            <translation>The iPhone cannot record: </translation>
        </message>
        <message>
            <source>iPhone 没有待命（手机Corvane ›「Mac」› 开始待命）· 这次用这台电脑的麦克风</source>
            <translation>The iPhone is not on standby (Corvane on the phone › “Mac” › Start standby) · using this computer’s microphone this time</translation>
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
            <source>⚠︎ 连上了，但这个模型整理不了，换一个试试。</source>
            <translation>⚠︎ Connected, but this model cannot clean up text. Try another one.</translation>
        </message>
        <message>
            <source>✓ 可用（%@，%@ 秒）：%@</source>
            <translation>✓ Works (%@, %@ s): %@</translation>
        </message>
        <message>
            <source>、</source>
            <translation>, </translation>
        </message>
        <message>
            <source>「%@」想用作这台电脑的麦克风</source>
            <translation>“%@” wants to be this computer's microphone</translation>
        </message>
        <message>
            <source>「%@」没有连接。连上它再录入。</source>
            <translation>“%@” is not connected. Connect it, then enrol.</translation>
        </message>
        <message>
            <source>「%@」里笔记</source>
            <translation>the notes in "%@"</translation>
        </message>
        <message>
            <source>「嗯，帮我约一下明天下午三点，不对，四点的会，然后呃把议程发给大家」</source>
            <translation>"Um, book me a meeting tomorrow at three, no, four in the afternoon, and uh send everyone the agenda"</translation>
        </message>
        <message>
            <source>上一条</source>
            <translation>Last</translation>
        </message>
        <message>
            <source>上一次听写去掉了 %@ 秒别人的声音</source>
            <translation>The last dictation removed %@ s of other voices</translation>
        </message>
        <message>
            <source>上一步</source>
            <translation>Back</translation>
        </message>
        <message>
            <source>上一段听写还在处理 · 这次按键没有录音</source>
            <translation>Still processing the last one · nothing recorded</translation>
        </message>
        <message>
            <source>上下文里写过</source>
            <translation>Written nearby</translation>
        </message>
        <message>
            <source>下一步</source>
            <translation>Next</translation>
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
            <source>下载声纹模型（%@）</source>
            <translation>Download the voice-print models (%@)</translation>
        </message>
        <message>
            <source>下载失败：%@</source>
            <translation>Download failed: %@</translation>
        </message>
        <message>
            <source>下载并安装</source>
            <translation>Download and Install</translation>
        </message>
        <message>
            <source>下载更新失败</source>
            <translation>The update download failed</translation>
        </message>
        <message>
            <source>下载更新失败（HTTP %lld）</source>
            <translation>The update download failed (HTTP %lld)</translation>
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
            <source>不保存</source>
            <translation>Don't keep</translation>
        </message>
        <message>
            <source>不整理</source>
            <translation>No cleanup</translation>
        </message>
        <message>
            <source>不用</source>
            <translation>No thanks</translation>
        </message>
        <message>
            <source>不登录也可以：直接插入识别原文（不整理）。之后在 设置 › 整理服务 里随时登录，或填 Claude 等其他服务商的 key。</source>
            <translation>You can also go on without signing in: the raw transcript is inserted (no cleanup). Sign in any time later in Settings › Cleanup service, or enter a key of another provider such as Claude.</translation>
        </message>
        <message>
            <source>不读取这些 App</source>
            <translation>Never read these apps</translation>
        </message>
        <message>
            <source>不限制</source>
            <translation>No limit</translation>
        </message>
        <message>
            <source>两个技巧</source>
            <translation>Two tips</translation>
        </message>
        <message>
            <source>中文 / 英文语音模型</source>
            <translation>Chinese / English speech model</translation>
        </message>
        <message>
            <source>中文输出</source>
            <translation>Chinese output</translation>
        </message>
        <message>
            <source>主题</source>
            <translation>Theme</translation>
        </message>
        <message>
            <source>也从历史里已有的 %lld 条听写中学习？</source>
            <translation>Also learn from the %lld dictations already in the history?</translation>
        </message>
        <message>
            <source>习惯</source>
            <translation>habits</translation>
        </message>
        <message>
            <source>习惯用别的键？可以录制任意按键或组合键。</source>
            <translation>Prefer another key? Record any key or key combination.</translation>
        </message>
        <message>
            <source>人名、产品名、术语的正确写法。识别出读音相近的词时，会按这里的写法整理。</source>
            <translation>How names, products and terms are written. Words that sound alike are written the way they are here.</translation>
        </message>
        <message>
            <source>人名、宠物名、公司和项目名。导入一次，以后识别就按你的写法。</source>
            <translation>Names of people, pets, companies and projects. Import them once and they are recognised the way you write them.</translation>
        </message>
        <message>
            <source>今天</source>
            <translation>Today</translation>
        </message>
        <message>
            <source>今天免费次数 </source>
            <translation>Free requests today </translation>
        </message>
        <message>
            <source>今天的整理额度用完了</source>
            <translation>Today's cleanup quota is used up</translation>
        </message>
        <message>
            <source>今天的整理额度用完了 · 已插入本机识别的原文，明天可在历史里重新整理</source>
            <translation>Today’s cleanup quota is used up · inserted the local transcript; you can clean it up from History tomorrow</translation>
        </message>
        <message>
            <source>从%@找到的词</source>
            <translation>Terms found in %@</translation>
        </message>
        <message>
            <source>从「%@」找到的词（%lld 篇笔记）</source>
            <translation>Terms found in "%@" (%lld notes)</translation>
        </message>
        <message>
            <source>从我的使用中学习</source>
            <translation>Learn from how I use it</translation>
        </message>
        <message>
            <source>从文件导入（Word / PDF / Markdown / CSV / TXT）…</source>
            <translation>Import from files (Word / PDF / Markdown / CSV / TXT)…</translation>
        </message>
        <message>
            <source>从文档链接导入</source>
            <translation>Import from document links</translation>
        </message>
        <message>
            <source>从文档链接导入…</source>
            <translation>Import from document links…</translation>
        </message>
        <message>
            <source>从知识库 / 笔记文件夹导入</source>
            <translation>Import from a knowledge base / notes folder</translation>
        </message>
        <message>
            <source>从知识库 / 笔记文件夹导入…</source>
            <translation>Import from a knowledge base or notes folder…</translation>
        </message>
        <message>
            <source>令牌里不能有换行，请只粘贴令牌本身</source>
            <translation>A token cannot contain a line break; paste only the token itself</translation>
        </message>
        <message>
            <source>以后再说</source>
            <translation>Later</translation>
        </message>
        <message>
            <source>价格按每次听写约 2,400 个输入、60 个输出 token 估算，实际以 OpenRouter 账单为准。没列出的模型可以直接输入 ID。</source>
            <translation>Prices assume about 2,400 input and 60 output tokens per dictation; your OpenRouter bill is what counts. A model that is not listed can be chosen by typing its ID.</translation>
        </message>
        <message>
            <source>会把%@的部分文字（最多约 15 万字）发送给 %@ 识别人名、产品名等，不会保存。
只在本机识别的话，只能找出英文名词。</source>
            <translation>Part of the text of %@ (about 150,000 characters at most) is sent to %@ to find names of people, products and the like; nothing is kept.
On this machine alone, only English nouns can be found.</translation>
        </message>
        <message>
            <source>会把这些听写的文字分批发给 %@，找出你常说的人名、产品名和术语，只发这一次。不选就只从以后的听写里学。</source>
            <translation>Their text is sent to %@ in batches, once, to find the names, products and terms you often say. Without this, only future dictations are learned from.</translation>
        </message>
        <message>
            <source>余额 </source>
            <translation>Balance </translation>
        </message>
        <message>
            <source>你切换了窗口 · 文字已收进状态栏图标</source>
            <translation>You switched windows · the text is kept in the status icon</translation>
        </message>
        <message>
            <source>你在 OpenRouter 上取消了授权</source>
            <translation>You cancelled the authorization on OpenRouter</translation>
        </message>
        <message>
            <source>你改正过的词也会自动记进词典</source>
            <translation>Words you correct are added to the dictionary too</translation>
        </message>
        <message>
            <source>你改过</source>
            <translation>You corrected it</translation>
        </message>
        <message>
            <source>保存</source>
            <translation>Save</translation>
        </message>
        <message>
            <source>保存中…</source>
            <translation>Saving…</translation>
        </message>
        <message>
            <source>保存令牌</source>
            <translation>Save token</translation>
        </message>
        <message>
            <source>停止</source>
            <translation>Stop</translation>
        </message>
        <message>
            <source>停止导入</source>
            <translation>Stop import</translation>
        </message>
        <message>
            <source>允许</source>
            <translation>Allow</translation>
        </message>
        <message>
            <source>充值</source>
            <translation>Top up</translation>
        </message>
        <message>
            <source>先开两个权限</source>
            <translation>First, two permissions</translation>
        </message>
        <message>
            <source>免费</source>
            <translation>Free</translation>
        </message>
        <message>
            <source>免费次数用完时，这一次会直接插入识别原文（不整理）。</source>
            <translation>When the free requests are used up, the raw transcript is inserted for that dictation (no cleanup).</translation>
        </message>
        <message>
            <source>全不选</source>
            <translation>Select none</translation>
        </message>
        <message>
            <source>全选</source>
            <translation>Select all</translation>
        </message>
        <message>
            <source>全部 </source>
            <translation>All </translation>
        </message>
        <message>
            <source>关于Corvane</source>
            <translation>About Corvane</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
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
            <source>其他地区的官方地址</source>
            <translation>Official addresses for other regions</translation>
        </message>
        <message>
            <source>再学两招</source>
            <translation>Two more tricks</translation>
        </message>
        <message>
            <source>再开启「声纹识别」时会重新下载（%@）。你的声纹会保留。</source>
            <translation>Switching “Voice print” on again downloads them again (%@). Your voice prints are kept.</translation>
        </message>
        <message>
            <source>再按 %@ 插入 · %@ 取消</source>
            <translation>Press %@ again to insert · %@ to cancel</translation>
        </message>
        <message>
            <source>准备</source>
            <translation>Prepare</translation>
        </message>
        <message>
            <source>准备好了</source>
            <translation>All set</translation>
        </message>
        <message>
            <source>准备英文增强模型（首次约 2 分钟）</source>
            <translation>Preparing the English model (about 2 minutes the first time)</translation>
        </message>
        <message>
            <source>出现 %lld 次</source>
            <translation>Seen %lld times</translation>
        </message>
        <message>
            <source>分钟</source>
            <translation>min</translation>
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
            <source>删除已保存的 key</source>
            <translation>Delete saved key</translation>
        </message>
        <message>
            <source>删除这个设备的声纹？</source>
            <translation>Delete this device's voice print?</translation>
        </message>
        <message>
            <source>刷新</source>
            <translation>Refresh</translation>
        </message>
        <message>
            <source>剪切</source>
            <translation>Cut</translation>
        </message>
        <message>
            <source>剪贴板没有应答，没有粘贴以免覆盖它 · 文字已收进状态栏图标</source>
            <translation>The clipboard did not answer, so nothing was pasted over it · the text is kept in the status icon</translation>
        </message>
        <message>
            <source>加入 %lld 个词</source>
            <translation>Add %lld terms</translation>
        </message>
        <message>
            <source>加载语音模型</source>
            <translation>Loading the speech model</translation>
        </message>
        <message>
            <source>勾选要加入词典的词。</source>
            <translation>Tick the terms to add to the dictionary.</translation>
        </message>
        <message>
            <source>占用空间</source>
            <translation>Disk use</translation>
        </message>
        <message>
            <source>历史</source>
            <translation>History</translation>
        </message>
        <message>
            <source>历史、词典、习惯和设置打包成一个文件，在另一台电脑导入。API key 不打包。</source>
            <translation>History, dictionary, habits and settings are packed into one file to import on another computer. API keys are not included.</translation>
        </message>
        <message>
            <source>历史会一直增长；录音仍按下面的期限清理。</source>
            <translation>The history will keep growing; recordings are still removed after the period below.</translation>
        </message>
        <message>
            <source>历史保留</source>
            <translation>Keep history</translation>
        </message>
        <message>
            <source>历史无法保存</source>
            <translation>History not saved</translation>
        </message>
        <message>
            <source>历史暂存在临时文件夹，下次启动时不再保留</source>
            <translation>History is temporary: lost at the next start</translation>
        </message>
        <message>
            <source>历史记录</source>
            <translation>History</translation>
        </message>
        <message>
            <source>原始识别（整理前）</source>
            <translation>Raw recognition (before cleanup)</translation>
        </message>
        <message>
            <source>去授权</source>
            <translation>Grant</translation>
        </message>
        <message>
            <source>去掉了「嗯」「呃」「然后」，把「三点，不对，四点」改成了「四点」，补上了标点。</source>
            <translation>Removed "um", "uh" and "and", turned "three, no, four" into "four", and added the punctuation.</translation>
        </message>
        <message>
            <source>去掉口头禅和改口，补上标点</source>
            <translation>Removes fillers and false starts, adds punctuation</translation>
        </message>
        <message>
            <source>去掉口头禅和改口，补上标点。Key 只存在本机钥匙串；只发送识别出的文字，不发送录音。</source>
            <translation>Removes filler words and self-corrections and adds punctuation. Keys stay in this computer's keychain; only the recognised text is sent, never the recording.</translation>
        </message>
        <message>
            <source>双击 %@</source>
            <translation>%@ twice</translation>
        </message>
        <message>
            <source>双击进入免提模式（再按一次结束）</source>
            <translation>Double-tap for hands-free mode (press again to stop)</translation>
        </message>
        <message>
            <source>发送什么、保存什么，由你决定</source>
            <translation>You decide what is sent and what is kept</translation>
        </message>
        <message>
            <source>发送并学习</source>
            <translation>Send and learn</translation>
        </message>
        <message>
            <source>发送给整理服务的内容</source>
            <translation>What goes to the cleanup service</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>取消也不丢</source>
            <translation>Cancelling loses nothing</translation>
        </message>
        <message>
            <source>取消（Esc）</source>
            <translation>Cancel (Esc)</translation>
        </message>
        <message>
            <source>只保存在这台电脑上</source>
            <translation>Kept only on this computer</translation>
        </message>
        <message>
            <source>只发光标前后约 1,500 字和 App 名，专有名词更准。密钥、密码、卡号先在本机隐去；密码框不读取。录音不上传。</source>
            <translation>Only about 1,500 characters around the cursor and the app's name are sent, so proper names come out right. Keys, passwords and card numbers are hidden on this machine first; password fields are never read. Recordings are never uploaded.</translation>
        </message>
        <message>
            <source>只在你按下快捷键后录音，录音在本机识别，不上传。</source>
            <translation>Records only after you press the shortcut; recordings are recognised on this computer and never uploaded.</translation>
        </message>
        <message>
            <source>只在本机识别</source>
            <translation>Only on this computer</translation>
        </message>
        <message>
            <source>只存在这台电脑。录音超过期限或上限时先删最旧的，文字历史不受影响。</source>
            <translation>Stored only on this computer. When recordings pass their age or size limit the oldest go first; the text history is not affected.</translation>
        </message>
        <message>
            <source>只有你自己的 iPhone 才点允许。</source>
            <translation>Only allow your own phone.</translation>
        </message>
        <message>
            <source>只需一次，之后完全在本机运行</source>
            <translation>Only once; afterwards everything runs on this computer</translation>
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
            <source>右 Alt</source>
            <translation>Right Alt</translation>
        </message>
        <message>
            <source>右 Ctrl</source>
            <translation>Right Ctrl</translation>
        </message>
        <message>
            <source>右 Shift</source>
            <translation>Right Shift</translation>
        </message>
        <message>
            <source>右 Super</source>
            <translation>Right Super</translation>
        </message>
        <message>
            <source>同时保存录音（用于回听）</source>
            <translation>Also keep recordings (to listen again)</translation>
        </message>
        <message>
            <source>否则按 fn 会同时弹出表情或系统听写。</source>
            <translation>Otherwise pressing fn also opens emoji or the system's dictation.</translation>
        </message>
        <message>
            <source>听写键</source>
            <translation>Dictation key</translation>
        </message>
        <message>
            <source>听录音</source>
            <translation>Play the recording</translation>
        </message>
        <message>
            <source>启动</source>
            <translation>Startup</translation>
        </message>
        <message>
            <source>和文字历史一样久</source>
            <translation>As long as the text history</translation>
        </message>
        <message>
            <source>嗯测试一下呃这个连接</source>
            <translation>um testing uh this connection</translation>
        </message>
        <message>
            <source>回声消除启动得慢 · 开头几个字可能没录上</source>
            <translation>Echo cancelling late · first words may be lost</translation>
        </message>
        <message>
            <source>回复超过 %lld KB，不像是整理结果</source>
            <translation>the reply is over %lld KB, too large for a cleanup</translation>
        </message>
        <message>
            <source>在 GNOME 上，装上并启用 AppIndicator/KStatusNotifierItem 扩展后，状态栏图标会自动出现。</source>
            <translation>On GNOME, install and enable an AppIndicator/KStatusNotifierItem extension and the status icon appears by itself.</translation>
        </message>
        <message>
            <source>在 iPhone 的Corvane ›「Mac」点「与 Mac 配对」，再点这里的「开始配对」。这台电脑会播一段很轻的声音，手机听到后在这里点「允许」。</source>
            <translation>In Corvane on the phone, open “Mac” and tap “Pair with Mac”, then click “Start pairing” here. This computer plays a very quiet sound; once the phone has heard it, click “Allow” here.</translation>
        </message>
        <message>
            <source>在 iPhone 的Corvane ›「Mac」点「与 Mac 配对」，手机放在这台电脑旁边。</source>
            <translation>In Corvane on the phone, open “Mac” and tap “Pair with Mac”; keep the phone next to this computer.</translation>
        </message>
        <message>
            <source>在任何 App 里按 %@ 开始说，再按一下插入。</source>
            <translation>In any app, press %@ to start speaking; press again to insert.</translation>
        </message>
        <message>
            <source>在任何 App 里按 %@ 开始说，再按一下插入。Corvane的图标在系统托盘里，随时可以打开。</source>
            <translation>In any app, press %@ and speak, then press again to insert. Corvane's icon is in the system tray whenever you need it.</translation>
        </message>
        <message>
            <source>在任何 App 里按住 %@ 说话，松开插入。</source>
            <translation>In any app, hold %@ while you speak; release to insert.</translation>
        </message>
        <message>
            <source>在任何 App 里按住 %@ 说话，松开插入。Corvane的图标在系统托盘里，随时可以打开。</source>
            <translation>In any app, hold %@ while you speak and release to insert. Corvane's icon is in the system tray whenever you need it.</translation>
        </message>
        <message>
            <source>在微信这类读不到输入框的 App 里也学</source>
            <translation>Also learn in apps whose input field cannot be read, such as WeChat</translation>
        </message>
        <message>
            <source>在桌面的键盘设置里取消 fn 键的其他功能。</source>
            <translation>Turn off the fn key's other functions in the desktop's keyboard settings.</translation>
        </message>
        <message>
            <source>在浏览器里完成授权…</source>
            <translation>Finish the authorisation in your browser…</translation>
        </message>
        <message>
            <source>声纹</source>
            <translation>Voice print</translation>
        </message>
        <message>
            <source>声纹判断</source>
            <translation>Checking voice</translation>
        </message>
        <message>
            <source>声纹已录入，「声纹识别」已开启</source>
            <translation>Voice print recorded, "Voice print" is on</translation>
        </message>
        <message>
            <source>声纹模型</source>
            <translation>Voice-print models</translation>
        </message>
        <message>
            <source>声纹模型下载中（%lld%）· 这次先不做声纹识别</source>
            <translation>Voice-print models downloading (%lld%) · no voice isolation this time</translation>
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
            <source>声纹模型还没下载好 · 这次不做「声纹识别」</source>
            <translation>Voice-print models not downloaded yet · no “voice isolation” this time</translation>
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
            <source>复制地址</source>
            <translation>Copy address</translation>
        </message>
        <message>
            <source>外观</source>
            <translation>Appearance</translation>
        </message>
        <message>
            <source>失败</source>
            <translation>Failed</translation>
        </message>
        <message>
            <source>好</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>安静的地方，用平常说话的音量念</source>
            <translation>In a quiet place, read at your normal speaking volume</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>导入</source>
            <translation>Imported</translation>
        </message>
        <message>
            <source>导入失败：%@</source>
            <translation>Import failed: %@</translation>
        </message>
        <message>
            <source>导入数据…</source>
            <translation>Import data…</translation>
        </message>
        <message>
            <source>导出为 CSV…</source>
            <translation>Export as CSV…</translation>
        </message>
        <message>
            <source>导出失败：%@</source>
            <translation>Export failed: %@</translation>
        </message>
        <message>
            <source>导出数据…</source>
            <translation>Export data…</translation>
        </message>
        <message>
            <source>就绪</source>
            <translation>Ready</translation>
        </message>
        <message>
            <source>就绪 · 按 %@ 说话</source>
            <translation>Ready · press %@ to speak</translation>
        </message>
        <message>
            <source>就绪 · 按住 %@ 说话</source>
            <translation>Ready · hold %@ to speak</translation>
        </message>
        <message>
            <source>左 Alt</source>
            <translation>Left Alt</translation>
        </message>
        <message>
            <source>左 Ctrl</source>
            <translation>Left Ctrl</translation>
        </message>
        <message>
            <source>左 Shift</source>
            <translation>Left Shift</translation>
        </message>
        <message>
            <source>左 Super</source>
            <translation>Left Super</translation>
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
            <source>已保存，粘贴新的可替换</source>
            <translation>Saved; paste a new one to replace it</translation>
        </message>
        <message>
            <source>已删除 %lld 条过期历史、%lld 个录音，释放 %@</source>
            <translation>Removed %lld expired entries and %lld recordings, freeing %@</translation>
        </message>
        <message>
            <source>已加入词典：</source>
            <translation>Added to the dictionary: </translation>
        </message>
        <message>
            <source>已加入词典：%@</source>
            <translation>Added to the dictionary: %@</translation>
        </message>
        <message>
            <source>已取消</source>
            <translation>Cancelled</translation>
        </message>
        <message>
            <source>已取消 · 但没能存进历史</source>
            <translation>Cancelled · but not saved to the history</translation>
        </message>
        <message>
            <source>已取消 · 录音已保存，可在状态栏图标里「恢复上一段录音」</source>
            <translation>Cancelled · the recording is kept; use “Recover last recording” from the status icon</translation>
        </message>
        <message>
            <source>已取消 · 文字已存到历史</source>
            <translation>Cancelled · the text is saved in History</translation>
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
            <source>已复制 · 但没能存进历史</source>
            <translation>Copied · but not saved to the history</translation>
        </message>
        <message>
            <source>已复制，按 %@ 粘贴</source>
            <translation>Copied, press %@ to paste</translation>
        </message>
        <message>
            <source>已导入：%lld 条历史、%lld 个新词条、%lld 条习惯</source>
            <translation>Imported: %lld history entries, %lld new terms, %lld habits</translation>
        </message>
        <message>
            <source>已导出到 %@</source>
            <translation>Exported to %@</translation>
        </message>
        <message>
            <source>已开启</source>
            <translation>On</translation>
        </message>
        <message>
            <source>已插入</source>
            <translation>Inserted</translation>
        </message>
        <message>
            <source>已插入 · 但没能存进历史</source>
            <translation>Inserted · but not saved to the history</translation>
        </message>
        <message>
            <source>已撤销</source>
            <translation>Undone</translation>
        </message>
        <message>
            <source>已收进状态栏图标</source>
            <translation>Kept in the status icon</translation>
        </message>
        <message>
            <source>已收进状态栏图标 · 但没能存进历史</source>
            <translation>Kept in the status icon · but not saved to the history</translation>
        </message>
        <message>
            <source>已是最新版本</source>
            <translation>Already up to date</translation>
        </message>
        <message>
            <source>已经配对过一台同名的 iPhone，允许后它会被替换。只有你自己的 iPhone 才点允许。</source>
            <translation>A phone with this name is already paired; allowing replaces it. Only allow your own phone.</translation>
        </message>
        <message>
            <source>已记住</source>
            <translation>Remembered</translation>
        </message>
        <message>
            <source>已记住你的修改</source>
            <translation>Your correction is remembered</translation>
        </message>
        <message>
            <source>已请求打开桌面的辅助功能接口。已经打开的程序要重新启动才会接入；如果这里一直没有打勾，请在桌面设置的「辅助功能」里打开辅助技术，然后重新登录。</source>
            <translation>The desktop's accessibility interface was asked to switch on. Apps that are already open join after a restart; if this never ticks, turn on assistive technologies in the desktop's Accessibility settings and log in again.</translation>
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
            <source>已重新整理</source>
            <translation>Cleaned up again</translation>
        </message>
        <message>
            <source>已重新整理，但没能存进历史</source>
            <translation>Cleaned up again, but not saved to the history</translation>
        </message>
        <message>
            <source>已重新整理：结果和现在一样</source>
            <translation>Cleaned up again: the result is the same as now</translation>
        </message>
        <message>
            <source>常用模型</source>
            <translation>Common models</translation>
        </message>
        <message>
            <source>常说</source>
            <translation>Said often</translation>
        </message>
        <message>
            <source>常驻：始终保持加载（约 500 MB），最快</source>
            <translation>Resident: always loaded (about 500 MB), fastest</translation>
        </message>
        <message>
            <source>应用没有回应</source>
            <translation>The app did not answer</translation>
        </message>
        <message>
            <source>应用没有回应 · 也没能存进历史</source>
            <translation>The app did not answer · and the text could not be saved to the history</translation>
        </message>
        <message>
            <source>应用没有回应 · 文字可能稍后出现，没有的话点复制</source>
            <translation>The app did not answer · the text may still appear; if it does not, click Copy</translation>
        </message>
        <message>
            <source>应该整理成什么样？写下来，Corvane以后会照着改（可选）</source>
            <translation>What should it have become? Write it down and Corvane will follow it next time (optional)</translation>
        </message>
        <message>
            <source>建议：把「按下 🌐 键时」改成「无操作」</source>
            <translation>Tip: set "Press 🌐 key to" to "Do nothing"</translation>
        </message>
        <message>
            <source>开启</source>
            <translation>Turn on</translation>
        </message>
        <message>
            <source>开启时会下载声纹模型（%@），只需一次，之后完全在本机运行。</source>
            <translation>Switching on downloads the voice-print models (%@) once; after that everything runs on this computer.</translation>
        </message>
        <message>
            <source>开始与结束</source>
            <translation>Start and finish</translation>
        </message>
        <message>
            <source>开始使用</source>
            <translation>Get started</translation>
        </message>
        <message>
            <source>开始免提听写</source>
            <translation>Start Hands-free Dictation</translation>
        </message>
        <message>
            <source>开始和结束时播放提示音</source>
            <translation>Play a sound when starting and stopping</translation>
        </message>
        <message>
            <source>开始录入</source>
            <translation>Start recording</translation>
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
            <source>当前是密码输入或锁屏状态，Corvane不会录音</source>
            <translation>A password field or the lock screen has the focus; Corvane will not record</translation>
        </message>
        <message>
            <source>当前是密码输入或锁屏状态，结果已复制到剪贴板</source>
            <translation>A password field or the lock screen has the focus; the result was copied to the clipboard</translation>
        </message>
        <message>
            <source>当前版本 %@</source>
            <translation>Current version %@</translation>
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
            <source>录入你的声纹</source>
            <translation>Record your voice print</translation>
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
            <source>录制快捷键</source>
            <translation>Record shortcut</translation>
        </message>
        <message>
            <source>录好了</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>录音 %@（%lld 个）</source>
            <translation>Recordings %@ (%lld files)</translation>
        </message>
        <message>
            <source>录音保留</source>
            <translation>Keep recordings</translation>
        </message>
        <message>
            <source>录音太短，没有收到声音</source>
            <translation>Recording too short, no sound received</translation>
        </message>
        <message>
            <source>录音时静音其他声音（音乐、视频）</source>
            <translation>Mute other sound while recording (music, video)</translation>
        </message>
        <message>
            <source>录音最多占用</source>
            <translation>Recordings may use</translation>
        </message>
        <message>
            <source>录音没能保存</source>
            <translation>Recording not saved</translation>
        </message>
        <message>
            <source>待命中 · 还剩 %lld 分钟</source>
            <translation>On standby · %lld min left</translation>
        </message>
        <message>
            <source>微信不让辅助功能读输入框。打开后，往这类 App 里听写完的两分钟内，Corvane截取那个窗口的下半部分，在本机识别文字，看你发出去前改了什么。截图不保存、不上传，只有改动的那一小段会发给整理服务。需要「屏幕录制」权限。</source>
            <translation>WeChat does not let accessibility read its input field. With this on, for two minutes after a dictation into such an app, Corvane captures the lower part of that window, recognises its text on this machine and sees what you changed before sending. Screenshots are neither kept nor uploaded; only the small edited passage goes to the cleanup service. Needs the Screen Recording permission.</translation>
        </message>
        <message>
            <source>快捷键</source>
            <translation>Shortcuts</translation>
        </message>
        <message>
            <source>快捷键、麦克风、外观和权限</source>
            <translation>Shortcut, microphone, appearance and permissions</translation>
        </message>
        <message>
            <source>念 5 句话（约 30 秒）。有人插话时，只保留你的声音。声纹只存在这台电脑。</source>
            <translation>Read 5 sentences (about 30 seconds). When someone talks over you, only your voice is kept. The voice print stays on this computer.</translation>
        </message>
        <message>
            <source>念完了</source>
            <translation>Done reading</translation>
        </message>
        <message>
            <source>恢复上一段录音</source>
            <translation>Recover Last Recording</translation>
        </message>
        <message>
            <source>恢复默认</source>
            <translation>Restore default</translation>
        </message>
        <message>
            <source>手动安装…</source>
            <translation>Install by Hand…</translation>
        </message>
        <message>
            <source>手动安装英文增强模型</source>
            <translation>Install the English Enhancement Model by Hand</translation>
        </message>
        <message>
            <source>手动安装语音模型</source>
            <translation>Install the Speech Model by Hand</translation>
        </message>
        <message>
            <source>手动录入</source>
            <translation>Enrol now</translation>
        </message>
        <message>
            <source>手动添加</source>
            <translation>Added by hand</translation>
        </message>
        <message>
            <source>手动添加，或从文件夹、文件或链接导入你常用的专有名词。</source>
            <translation>Add terms by hand, or import the names you use from a folder, files or links.</translation>
        </message>
        <message>
            <source>打包或解包失败</source>
            <translation>Packing or unpacking failed</translation>
        </message>
        <message>
            <source>打开Corvane</source>
            <translation>Open Corvane</translation>
        </message>
        <message>
            <source>打开Corvane › 通用 授权</source>
            <translation>Open Corvane › General to grant access</translation>
        </message>
        <message>
            <source>执行指令</source>
            <translation>Running command</translation>
        </message>
        <message>
            <source>扫描</source>
            <translation>Scan</translation>
        </message>
        <message>
            <source>找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。</source>
            <translation>The download server cannot be found; this computer may be offline. Connect to a network and click "Retry"; what was downloaded is kept.</translation>
        </message>
        <message>
            <source>找到你的听写键</source>
            <translation>Find your dictation key</translation>
        </message>
        <message>
            <source>把「%@」加入词典</source>
            <translation>Add “%@” to the dictionary</translation>
        </message>
        <message>
            <source>把识别错的地方改对，Corvane会记住正确写法</source>
            <translation>Fix what was misrecognised; Corvane remembers the right spelling</translation>
        </message>
        <message>
            <source>拒绝</source>
            <translation>Deny</translation>
        </message>
        <message>
            <source>拷贝</source>
            <translation>Copy</translation>
        </message>
        <message>
            <source>指令</source>
            <translation>Command</translation>
        </message>
        <message>
            <source>指令模式</source>
            <translation>Command mode</translation>
        </message>
        <message>
            <source>指令模式需要整理服务（离线模式不可用）</source>
            <translation>Command mode needs a cleanup service (not available offline)</translation>
        </message>
        <message>
            <source>指令模式需要整理服务，请先在设置里配好</source>
            <translation>Command mode needs a cleanup service: set one up in Settings first</translation>
        </message>
        <message>
            <source>指令没有执行：</source>
            <translation>Command not carried out: </translation>
        </message>
        <message>
            <source>按 %@ 开始说话，再按一下插入</source>
            <translation>Press %@ to speak, press again to insert</translation>
        </message>
        <message>
            <source>按一下 %@ 键，下面的键帽会亮起来。</source>
            <translation>Press the %@ key once; the key cap below lights up.</translation>
        </message>
        <message>
            <source>按一下开始说，再按一下插入；按住说、松开插入也可以。</source>
            <translation>Press once to start speaking and again to insert; or hold while speaking and release to insert.</translation>
        </message>
        <message>
            <source>按一下开始，再按一下结束</source>
            <translation>Press once to start, again to stop</translation>
        </message>
        <message>
            <source>按住 %@ 说话，松开插入</source>
            <translation>Hold %@ to speak, release to insert</translation>
        </message>
        <message>
            <source>按住说、松开插入；只按一下会取消。</source>
            <translation>Hold while speaking and release to insert; a short press cancels.</translation>
        </message>
        <message>
            <source>按住说、松开插入；快速按两下可以不用一直按住，再按一下插入。</source>
            <translation>Hold while speaking and release to insert; press twice quickly to speak without holding, then press once more to insert.</translation>
        </message>
        <message>
            <source>按住说话，松开结束</source>
            <translation>Hold to talk, release to stop</translation>
        </message>
        <message>
            <source>按你说的指令写好了。</source>
            <translation>Written as you instructed.</translation>
        </message>
        <message>
            <source>按键方式</source>
            <translation>Key mode</translation>
        </message>
        <message>
            <source>推荐</source>
            <translation>Recommended</translation>
        </message>
        <message>
            <source>插入中</source>
            <translation>Inserting</translation>
        </message>
        <message>
            <source>搜索历史</source>
            <translation>Search history</translation>
        </message>
        <message>
            <source>搜索模型，或直接输入模型 ID</source>
            <translation>Search models, or type a model ID</translation>
        </message>
        <message>
            <source>搜索词条</source>
            <translation>Search terms</translation>
        </message>
        <message>
            <source>搬到另一台电脑</source>
            <translation>Move to another computer</translation>
        </message>
        <message>
            <source>撤销</source>
            <translation>Undo</translation>
        </message>
        <message>
            <source>支持公开的 Google 文档、表格、幻灯片和普通网页。飞书、Notion 等要登录的文档，先导出成文件再用「从文件导入」。</source>
            <translation>Public Google Docs, Sheets, Slides and ordinary web pages work. Documents that need a sign-in, such as Feishu or Notion, export to a file first and use "Import from files".</translation>
        </message>
        <message>
            <source>收到了，快捷键可用</source>
            <translation>Got it, the shortcut works</translation>
        </message>
        <message>
            <source>收起</source>
            <translation>Show less</translation>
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
            <source>改用重新整理的结果</source>
            <translation>Use the re-cleaned result</translation>
        </message>
        <message>
            <source>放好的 %@ 没有加载：它不是可用的 Silero 语音检测模型。请换成从下面以 %@ 结尾的地址下载的文件。</source>
            <translation>The %@ placed by hand was not loaded: it is not a usable Silero voice-activity model. Replace it with the file from the address below that ends in %@.</translation>
        </message>
        <message>
            <source>放好的 %@ 没有加载：文件不完整或已损坏，可能没有复制完。请重新复制这个文件。</source>
            <translation>The %@ placed by hand was not loaded: the file is incomplete or damaged, perhaps not copied to the end. Copy this file again.</translation>
        </message>
        <message>
            <source>放好的模型文件还不能加载：缺少 %@。</source>
            <translation>The model files placed by hand cannot load yet: %@ is missing.</translation>
        </message>
        <message>
            <source>整理</source>
            <translation>Clean up</translation>
        </message>
        <message>
            <source>整理中</source>
            <translation>Cleaning up</translation>
        </message>
        <message>
            <source>整理中…</source>
            <translation>Cleaning up…</translation>
        </message>
        <message>
            <source>整理失败，已插入原文：</source>
            <translation>Cleanup failed, inserted the transcript: </translation>
        </message>
        <message>
            <source>整理失败：%@</source>
            <translation>Cleanup failed: %@</translation>
        </message>
        <message>
            <source>整理得不好（查看原始识别）</source>
            <translation>Badly cleaned up (show the raw transcript)</translation>
        </message>
        <message>
            <source>整理得好</source>
            <translation>Well cleaned up</translation>
        </message>
        <message>
            <source>整理服务</source>
            <translation>Cleanup service</translation>
        </message>
        <message>
            <source>整理服务和语音模型</source>
            <translation>Cleanup service and speech models</translation>
        </message>
        <message>
            <source>整理服务没有返回内容</source>
            <translation>The cleanup service returned nothing</translation>
        </message>
        <message>
            <source>整理服务账户余额不足</source>
            <translation>The cleanup service account has insufficient balance</translation>
        </message>
        <message>
            <source>整理结果和你说的对不上 · 已插入识别原文</source>
            <translation>The cleanup did not match what you said · inserted the transcript</translation>
        </message>
        <message>
            <source>文字历史 %@（%lld 条）</source>
            <translation>Text history %@ (%lld entries)</translation>
        </message>
        <message>
            <source>无法保存 OpenRouter 密钥：%@</source>
            <translation>Couldn't save the OpenRouter key: %@</translation>
        </message>
        <message>
            <source>无法在运行目录里留下交接记录</source>
            <translation>Could not leave the hand-over note in the runtime folder</translation>
        </message>
        <message>
            <source>无法开始录音</source>
            <translation>Cannot start recording</translation>
        </message>
        <message>
            <source>无法开始登录：%@</source>
            <translation>Couldn't start signing in: %@</translation>
        </message>
        <message>
            <source>无法播放</source>
            <translation>Can't play</translation>
        </message>
        <message>
            <source>无法用这台电脑的扬声器播放配对声音</source>
            <translation>Cannot play the pairing sound through this computer's speaker</translation>
        </message>
        <message>
            <source>无法读取更新源</source>
            <translation>The update feed could not be read</translation>
        </message>
        <message>
            <source>显示全部 %lld 个</source>
            <translation>Show all %lld</translation>
        </message>
        <message>
            <source>显示更多</source>
            <translation>Show more</translation>
        </message>
        <message>
            <source>智谱 GLM</source>
            <translation>Zhipu GLM</translation>
        </message>
        <message>
            <source>更多</source>
            <translation>More</translation>
        </message>
        <message>
            <source>更新</source>
            <translation>Updates</translation>
        </message>
        <message>
            <source>更新到 %@…</source>
            <translation>Update to %@…</translation>
        </message>
        <message>
            <source>更新失败：%@</source>
            <translation>The update failed: %@</translation>
        </message>
        <message>
            <source>更新文件不完整</source>
            <translation>The update is incomplete</translation>
        </message>
        <message>
            <source>更新文件比更新源写的大</source>
            <translation>The update is larger than the feed says</translation>
        </message>
        <message>
            <source>更新文件的版本（%@）不比正在运行的版本新，已丢弃</source>
            <translation>The update file's version (%@) is not newer than the running version and was discarded</translation>
        </message>
        <message>
            <source>更新文件的签名不对，已丢弃</source>
            <translation>The update's signature is wrong; it was discarded</translation>
        </message>
        <message>
            <source>更新文件里没有安装标记</source>
            <translation>The update file has no installation marker</translation>
        </message>
        <message>
            <source>更新源不可用（HTTP %lld）</source>
            <translation>The update feed is unavailable (HTTP %lld)</translation>
        </message>
        <message>
            <source>更新源必须使用 https</source>
            <translation>The update feed must use https</translation>
        </message>
        <message>
            <source>更新源的内容无法识别</source>
            <translation>The update feed is not readable</translation>
        </message>
        <message>
            <source>最小化</source>
            <translation>Minimize</translation>
        </message>
        <message>
            <source>最近学到</source>
            <translation>Recently learned</translation>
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
            <source>服务商</source>
            <translation>Provider</translation>
        </message>
        <message>
            <source>服务地址</source>
            <translation>Address</translation>
        </message>
        <message>
            <source>服务地址必须以 https:// 开头（不支持 http）</source>
            <translation>The address must begin with https:// (http is not supported)</translation>
        </message>
        <message>
            <source>服务地址（https://…）</source>
            <translation>Address (https://…)</translation>
        </message>
        <message>
            <source>木琴</source>
            <translation>Marimba</translation>
        </message>
        <message>
            <source>未加载</source>
            <translation>Not loaded</translation>
        </message>
        <message>
            <source>未存进历史</source>
            <translation>not saved to the history</translation>
        </message>
        <message>
            <source>未待命 · 这时用这台电脑的麦克风（在手机「Mac」页点开始待命）</source>
            <translation>Not on standby · this computer's microphone is used (tap Start standby on the phone's “Mac” page)</translation>
        </message>
        <message>
            <source>未插入</source>
            <translation>Not inserted</translation>
        </message>
        <message>
            <source>未整理</source>
            <translation>Not cleaned up</translation>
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
            <source>未配置整理服务</source>
            <translation>No cleanup service set up</translation>
        </message>
        <message>
            <source>本地保存</source>
            <translation>Kept on this machine</translation>
        </message>
        <message>
            <source>权限</source>
            <translation>Permissions</translation>
        </message>
        <message>
            <source>来源</source>
            <translation>Source</translation>
        </message>
        <message>
            <source>松开到出字 %@ 秒</source>
            <translation>%@ s from release to text</translation>
        </message>
        <message>
            <source>桌面不单独管理麦克风权限：声音服务器里有输入设备，就能录音。</source>
            <translation>The desktop has no separate microphone permission: Corvane can record whenever the sound server has an input device.</translation>
        </message>
        <message>
            <source>检查更新…</source>
            <translation>Check for Updates…</translation>
        </message>
        <message>
            <source>模型</source>
            <translation>Model</translation>
        </message>
        <message>
            <source>模型 ID</source>
            <translation>Model ID</translation>
        </message>
        <message>
            <source>模型也可以填推理接入点 ID（ep-…）。</source>
            <translation>The model can also be an inference endpoint ID (ep-…).</translation>
        </message>
        <message>
            <source>模型服务</source>
            <translation>Model service</translation>
        </message>
        <message>
            <source>次数</source>
            <translation>Dictations</translation>
        </message>
        <message>
            <source>欢迎使用Corvane</source>
            <translation>Welcome to Corvane</translation>
        </message>
        <message>
            <source>正在下载声纹模型</source>
            <translation>Downloading the voice-print models</translation>
        </message>
        <message>
            <source>正在下载声纹模型…可以先继续，下载完成后自动生效。</source>
            <translation>Downloading the voice-print models… You can go on; they take effect when the download is done.</translation>
        </message>
        <message>
            <source>正在下载更新… %lld%</source>
            <translation>Downloading the update… %lld%</translation>
        </message>
        <message>
            <source>正在从 %lld 条记录里找专有名词…</source>
            <translation>Finding proper nouns in %lld records…</translation>
        </message>
        <message>
            <source>正在从 %lld 篇笔记里找专有名词（包括中文名字）…</source>
            <translation>Finding proper nouns (Chinese names included) in %lld notes…</translation>
        </message>
        <message>
            <source>正在从文档里找专有名词…</source>
            <translation>Finding proper nouns in the documents…</translation>
        </message>
        <message>
            <source>正在听</source>
            <translation>Listening</translation>
        </message>
        <message>
            <source>正在听…</source>
            <translation>Listening…</translation>
        </message>
        <message>
            <source>正在学习这个设备上的声纹（%lld/%lld）· 这次先不做声纹识别</source>
            <translation>Learning your voice on this device (%lld/%lld) · no voice isolation this time</translation>
        </message>
        <message>
            <source>正在导入…</source>
            <translation>Importing…</translation>
        </message>
        <message>
            <source>正在导出…</source>
            <translation>Exporting…</translation>
        </message>
        <message>
            <source>正在生成声纹…</source>
            <translation>Making the voice print…</translation>
        </message>
        <message>
            <source>正在用这台电脑的扬声器播放配对声音…</source>
            <translation>Playing the pairing sound on this computer's speaker…</translation>
        </message>
        <message>
            <source>正在确认「%@」已连接…</source>
            <translation>Checking that “%@” is connected…</translation>
        </message>
        <message>
            <source>正在读取 %@ 里的笔记…</source>
            <translation>Reading the notes in %@…</translation>
        </message>
        <message>
            <source>正在读取 %@…</source>
            <translation>Reading %@…</translation>
        </message>
        <message>
            <source>正在读取 %lld 个链接…</source>
            <translation>Reading %lld links…</translation>
        </message>
        <message>
            <source>正在读取 OpenRouter 的模型列表…</source>
            <translation>Reading OpenRouter's model list…</translation>
        </message>
        <message>
            <source>正在读取所选文字…</source>
            <translation>Reading the selected text…</translation>
        </message>
        <message>
            <source>正在连接…</source>
            <translation>Connecting…</translation>
        </message>
        <message>
            <source>正在退出登录…</source>
            <translation>Signing out…</translation>
        </message>
        <message>
            <source>正在重试…</source>
            <translation>Retrying…</translation>
        </message>
        <message>
            <source>此版本不提供</source>
            <translation>Not available in this build</translation>
        </message>
        <message>
            <source>此版本不提供声纹模型，这一步可以跳过。</source>
            <translation>This build has no voice-print models; you can skip this step.</translation>
        </message>
        <message>
            <source>每行一个链接。</source>
            <translation>One link per line.</translation>
        </message>
        <message>
            <source>每行一个，或用逗号隔开。</source>
            <translation>One per line, or separated by commas.</translation>
        </message>
        <message>
            <source>比如 Obsidian 库；扫描后你勾选要的词</source>
            <translation>For example an Obsidian vault; after the scan you tick the words you want</translation>
        </message>
        <message>
            <source>水滴</source>
            <translation>Droplet</translation>
        </message>
        <message>
            <source>永久</source>
            <translation>Forever</translation>
        </message>
        <message>
            <source>没找到输入框 · 已收进状态栏图标</source>
            <translation>No text field found · kept in the status icon</translation>
        </message>
        <message>
            <source>没找到输入框 · 待复制</source>
            <translation>No text field found · ready to copy</translation>
        </message>
        <message>
            <source>没有匹配的记录，换个关键词试试。</source>
            <translation>No matching entries. Try another word.</translation>
        </message>
        <message>
            <source>没有匹配的词条，换个关键词试试。</source>
            <translation>No entries match; try another word.</translation>
        </message>
        <message>
            <source>没有听到内容</source>
            <translation>Nothing was heard</translation>
        </message>
        <message>
            <source>没有录到足够的声音，请再念一次</source>
            <translation>Not enough sound was recorded; please read it again</translation>
        </message>
        <message>
            <source>没有手机来配对。确认手机上的Corvane正在「与 Mac 配对」，并放在这台电脑旁边。</source>
            <translation>No phone came to pair. Make sure Corvane on the phone is on “Pair with Mac” and the phone is next to this computer.</translation>
        </message>
        <message>
            <source>没有找到可以录音的输入设备。接上麦克风，或在系统的声音设置里打开输入设备；接好后这里会自动打勾。</source>
            <translation>No input device to record from was found. Connect a microphone, or turn an input device on in the system's sound settings; this ticks itself once it is there.</translation>
        </message>
        <message>
            <source>没有找到可用的麦克风</source>
            <translation>No usable microphone was found</translation>
        </message>
        <message>
            <source>没有找到可用的麦克风。接上麦克风后再录入，也可以随时在 设置 › 通用 › 声纹识别 里录入。</source>
            <translation>No usable microphone was found. Connect one and record then, or record any time in Settings › General › Voice print.</translation>
        </message>
        <message>
            <source>没有找到新的词条（已有的不会重复添加）。</source>
            <translation>No new terms found (terms already in the dictionary are not added twice).</translation>
        </message>
        <message>
            <source>没有网络</source>
            <translation>No network</translation>
        </message>
        <message>
            <source>没有网络 · 先用本机识别，不整理</source>
            <translation>No network · recognising on this computer, without cleanup</translation>
        </message>
        <message>
            <source>没有网络 · 已插入本机识别的原文（未整理）</source>
            <translation>No network · inserted the local transcript (not cleaned up)</translation>
        </message>
        <message>
            <source>没有网络 · 用本机识别，暂不整理</source>
            <translation>No network · recognising locally, no cleanup for now</translation>
        </message>
        <message>
            <source>没有网络也能装：在能上网的电脑上下载 SenseVoice 语音模型 %@ 和 %@，把前者里的 model.int8.onnx、tokens.txt 放进 %@，后者放进 %@。放好后自动加载。</source>
            <translation>No network? On a computer that has one, download the SenseVoice speech model %@ and %@; put model.int8.onnx and tokens.txt from the first into %@ and the second into %@. They load by themselves.</translation>
        </message>
        <message>
            <source>没有网络也能装：在能上网的电脑上从 %@ 下载英文增强模型的 %@，放进 %@，再在里面新建一个名为 .complete 的空文件。放好后，下次启动Corvane时自动加载。</source>
            <translation>No network? You can still install it: on a computer that is online, open %@ and download the English enhancement model's %@; put them into %@ and create an empty file named .complete there. Once they are in place, they load the next time Corvane starts.</translation>
        </message>
        <message>
            <source>没有网络，指令模式暂时不可用</source>
            <translation>No network; command mode is unavailable for now</translation>
        </message>
        <message>
            <source>没有网络，联网后再试</source>
            <translation>No network. Try again once you are online.</translation>
        </message>
        <message>
            <source>没有设置更新源</source>
            <translation>No update feed is set</translation>
        </message>
        <message>
            <source>没有读到内容</source>
            <translation>Nothing could be read</translation>
        </message>
        <message>
            <source>没有连上网络。联网后会自动继续下载。</source>
            <translation>Not connected to the internet. The download continues by itself once you are online.</translation>
        </message>
        <message>
            <source>没有需要清理的内容</source>
            <translation>Nothing to clean</translation>
        </message>
        <message>
            <source>没有需要清理的内容，已压缩数据库</source>
            <translation>Nothing to clean; the database was compacted</translation>
        </message>
        <message>
            <source>没能取消登录时自动启动，详情见日志</source>
            <translation>Could not stop Corvane from opening at login; see the log for details</translation>
        </message>
        <message>
            <source>没能存进钥匙串：%@。这次运行仍会使用它，可以再保存一次。</source>
            <translation>Could not store it in the keyring: %@. It stays in use until Corvane quits; you can save it again.</translation>
        </message>
        <message>
            <source>没能导出词典：%@</source>
            <translation>Could not export the dictionary: %@</translation>
        </message>
        <message>
            <source>没能打开浏览器。在这台电脑的浏览器里打开下面的地址，完成登录：</source>
            <translation>No browser could be opened. To sign in, open this address in a browser on this computer:</translation>
        </message>
        <message>
            <source>没能播放录音：没有可用的声音输出</source>
            <translation>Could not play the recording: no sound output is available</translation>
        </message>
        <message>
            <source>没能设置登录时自动启动，详情见日志</source>
            <translation>Could not set Corvane to open at login; see the log for details</translation>
        </message>
        <message>
            <source>没能重新启动Corvane：%@。新的界面语言在下次启动时生效。</source>
            <translation>Could not restart Corvane: %@. The new interface language takes effect at the next start.</translation>
        </message>
        <message>
            <source>浅色</source>
            <translation>Light</translation>
        </message>
        <message>
            <source>测试中…</source>
            <translation>Testing…</translation>
        </message>
        <message>
            <source>测试连接</source>
            <translation>Test connection</translation>
        </message>
        <message>
            <source>深色</source>
            <translation>Dark</translation>
        </message>
        <message>
            <source>添加</source>
            <translation>Add</translation>
        </message>
        <message>
            <source>添加…</source>
            <translation>Add…</translation>
        </message>
        <message>
            <source>添加词条，如 Kubernetes、张伟（可用逗号一次添加多个）</source>
            <translation>Add a term, such as Kubernetes or 张伟 (separate several with commas)</translation>
        </message>
        <message>
            <source>清理中…</source>
            <translation>Cleaning…</translation>
        </message>
        <message>
            <source>清空从我的修改中学到的习惯（%lld 条）</source>
            <translation>Clear the habits learned from my edits (%lld)</translation>
        </message>
        <message>
            <source>点「开始念」，念完再点「念完了」</source>
            <translation>Click “Start reading”, then “Done reading” when finished</translation>
        </message>
        <message>
            <source>点一下下面的框，按 %@ 开始，读出示范句（口头禅也照念），再按一下 %@。</source>
            <translation>Click the box below, press %@ to start, read the sample sentence (fillers included), then press %@ again.</translation>
        </message>
        <message>
            <source>点一下下面的框，按住 %@ 读出示范句（口头禅也照念），读完松开。</source>
            <translation>Click the box below, hold %@ and read the sample sentence (fillers included), then release.</translation>
        </message>
        <message>
            <source>版本 %@</source>
            <translation>Version %@</translation>
        </message>
        <message>
            <source>玻璃</source>
            <translation>Glass</translation>
        </message>
        <message>
            <source>用 %@ 帮你找专有名词？</source>
            <translation>Use %@ to find proper nouns?</translation>
        </message>
        <message>
            <source>用 %@ 识别</source>
            <translation>Use %@</translation>
        </message>
        <message>
            <source>用 OpenRouter 免费整理</source>
            <translation>Free cleanup with OpenRouter</translation>
        </message>
        <message>
            <source>用 OpenRouter 登录</source>
            <translation>Sign in with OpenRouter</translation>
        </message>
        <message>
            <source>用平常说话的音量，把下面的句子念一遍。环境尽量安静，只有你一个人说话。</source>
            <translation>Read the sentence below at your usual speaking volume. Keep it as quiet as you can, with only you speaking.</translation>
        </message>
        <message>
            <source>用来监听快捷键、知道光标在哪、把文字插进去。点「开启」打开桌面的辅助功能接口，然后回到这里。</source>
            <translation>Used to watch the shortcut, find the cursor and insert the text. Click "Turn on" to switch on the desktop's accessibility interface, then come back here.</translation>
        </message>
        <message>
            <source>用量</source>
            <translation>Usage</translation>
        </message>
        <message>
            <source>界面语言</source>
            <translation>Interface language</translation>
        </message>
        <message>
            <source>界面语言没能保存：%@</source>
            <translation>The interface language could not be saved: %@</translation>
        </message>
        <message>
            <source>登录</source>
            <translation>Sign in</translation>
        </message>
        <message>
            <source>登录即可用免费模型，每天 50 次。想要更多次数或更好的模型（如 Claude Sonnet），之后在 OpenRouter 网站自己充值。</source>
            <translation>Sign in to use free models, 50 requests a day. For more requests or better models (such as Claude Sonnet), top up on the OpenRouter website later.</translation>
        </message>
        <message>
            <source>登录后先用免费模型：每天 50 次，在 OpenRouter 累计充值 10 美元后每天 1,000 次。想要更多次数或更好的模型（如 Claude Sonnet），在 OpenRouter 网站充值，再在下面的模型菜单里换；费用从你的 OpenRouter 余额里扣。</source>
            <translation>After signing in you start with a free model: 50 requests a day, or 1,000 a day once you have topped up 10 dollars in total at OpenRouter. For more requests or a better model (such as Claude Sonnet), top up on the OpenRouter website and pick it in the model menu below; the cost comes out of your OpenRouter balance.</translation>
        </message>
        <message>
            <source>登录时自动启动</source>
            <translation>Open at login</translation>
        </message>
        <message>
            <source>登录超时，请重试</source>
            <translation>Sign-in timed out. Please try again.</translation>
        </message>
        <message>
            <source>直接插入识别原文。</source>
            <translation>The recognised text is inserted as it is.</translation>
        </message>
        <message>
            <source>省下</source>
            <translation>Saved</translation>
        </message>
        <message>
            <source>省内存：1 分钟不用就释放</source>
            <translation>Memory saver: release after 1 minute unused</translation>
        </message>
        <message>
            <source>磁盘满了，历史先存在临时文件夹，有空间时移回</source>
            <translation>Disk full: history saved once there is room</translation>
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
            <source>示范句</source>
            <translation>Sample sentence</translation>
        </message>
        <message>
            <source>离线模式</source>
            <translation>Offline Mode</translation>
        </message>
        <message>
            <source>移除</source>
            <translation>Remove</translation>
        </message>
        <message>
            <source>窗口</source>
            <translation>Window</translation>
        </message>
        <message>
            <source>立即清理</source>
            <translation>Clean now</translation>
        </message>
        <message>
            <source>立即清空全部历史和录音</source>
            <translation>Clear all history and recordings now</translation>
        </message>
        <message>
            <source>第一次听写</source>
            <translation>First dictation</translation>
        </message>
        <message>
            <source>等你按一下…</source>
            <translation>Waiting for you to press it…</translation>
        </message>
        <message>
            <source>简体</source>
            <translation>Simplified</translation>
        </message>
        <message>
            <source>粘贴</source>
            <translation>Paste</translation>
        </message>
        <message>
            <source>粘贴 API key</source>
            <translation>Paste API key</translation>
        </message>
        <message>
            <source>粘贴令牌</source>
            <translation>Paste token</translation>
        </message>
        <message>
            <source>粘贴的词表</source>
            <translation>Pasted word list</translation>
        </message>
        <message>
            <source>粘贴词表</source>
            <translation>Paste a word list</translation>
        </message>
        <message>
            <source>粘贴词表…</source>
            <translation>Paste a word list…</translation>
        </message>
        <message>
            <source>系统默认</source>
            <translation>System default</translation>
        </message>
        <message>
            <source>系统默认（%@ %@）</source>
            <translation>System default (%@ %@)</translation>
        </message>
        <message>
            <source>繁體</source>
            <translation>Traditional</translation>
        </message>
        <message>
            <source>组合键需要带 %@、%@ 或 %@，或者只按一个修饰键</source>
            <translation>A combination needs %@, %@ or %@, or press a single modifier key</translation>
        </message>
        <message>
            <source>结束并插入</source>
            <translation>Finish and Insert</translation>
        </message>
        <message>
            <source>继续</source>
            <translation>Continue</translation>
        </message>
        <message>
            <source>编辑</source>
            <translation>Edit</translation>
        </message>
        <message>
            <source>网络不好 · 已插入本机识别的原文（未整理）</source>
            <translation>Poor network · inserted the local transcript (not cleaned up)</translation>
        </message>
        <message>
            <source>网络错误</source>
            <translation>Network error</translation>
        </message>
        <message>
            <source>自动下载并安装更新</source>
            <translation>Download and install updates automatically</translation>
        </message>
        <message>
            <source>自动检查更新</source>
            <translation>Check for updates automatically</translation>
        </message>
        <message>
            <source>自动（推荐）：内存紧张或 3 分钟不用时释放</source>
            <translation>Automatic (recommended): release when memory is tight or after 3 minutes unused</translation>
        </message>
        <message>
            <source>英文增强模型</source>
            <translation>English enhancement model</translation>
        </message>
        <message>
            <source>英文增强模型加载失败</source>
            <translation>The English model failed to load</translation>
        </message>
        <message>
            <source>英文增强模型没装好，先不做英文增强。</source>
            <translation>The English enhancement model is not installed; dictation goes on without it.</translation>
        </message>
        <message>
            <source>英文增强（推荐，英文专有名词更准）</source>
            <translation>English enhancement (recommended, more accurate English names)</translation>
        </message>
        <message>
            <source>获取 API key</source>
            <translation>Get an API key</translation>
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
            <source>让它认识你的专有名词</source>
            <translation>Teach it your proper nouns</translation>
        </message>
        <message>
            <source>记住</source>
            <translation>Remember</translation>
        </message>
        <message>
            <source>设置</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>设置…</source>
            <translation>Settings…</translation>
        </message>
        <message>
            <source>设置和词典</source>
            <translation>settings and dictionary</translation>
        </message>
        <message>
            <source>设置没能保存，重新启动后会丢失这次的改动：%@</source>
            <translation>Settings could not be saved; this change will be lost when Corvane restarts: %@</translation>
        </message>
        <message>
            <source>访问令牌</source>
            <translation>Access token</translation>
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
            <source>识别中 %lld%</source>
            <translation>Recognizing %lld%</translation>
        </message>
        <message>
            <source>识别完成，正在整理</source>
            <translation>Recognised, tidying up</translation>
        </message>
        <message>
            <source>词典</source>
            <translation>Dictionary</translation>
        </message>
        <message>
            <source>语言</source>
            <translation>Language</translation>
        </message>
        <message>
            <source>语音模型 %@ · 日志 %@</source>
            <translation>Speech models %@ · Logs %@</translation>
        </message>
        <message>
            <source>语音模型加载失败</source>
            <translation>The speech model failed to load</translation>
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
            <source>语音模型没装好</source>
            <translation>Speech model not installed</translation>
        </message>
        <message>
            <source>语音模型没装好 · 已经在重试</source>
            <translation>Speech model not installed · retrying now</translation>
        </message>
        <message>
            <source>语音模型还没准备好</source>
            <translation>The speech model is not ready yet</translation>
        </message>
        <message>
            <source>语音识别在本机完成；整理（去口头禅、加标点、排版）交给大模型。</source>
            <translation>Speech is recognised on this computer; the cleanup (removing fillers, adding punctuation, layout) is done by a language model.</translation>
        </message>
        <message>
            <source>语音识别失败 · 录音已保存，可在状态栏图标里重试</source>
            <translation>Speech recognition failed · the recording is kept; retry from the status icon</translation>
        </message>
        <message>
            <source>语音识别引擎初始化失败：%@</source>
            <translation>Speech recognition engine failed to initialise: %@</translation>
        </message>
        <message>
            <source>说到一半取消，说过的话照样识别好存进下面的历史。</source>
            <translation>Cancel halfway and what you said is still recognised and kept in the history below.</translation>
        </message>
        <message>
            <source>说到一半按 %@ 取消，说过的话照样会识别好存进历史；在状态栏图标里随时能复制。没找到输入框时，文字会收进状态栏图标等你。</source>
            <translation>Press %@ halfway to cancel; what you said is still recognised and kept in the history, ready to copy from the status icon. When there is no text field, the text waits for you in the status icon.</translation>
        </message>
        <message>
            <source>说明</source>
            <translation>More info</translation>
        </message>
        <message>
            <source>说话，就是打字。</source>
            <translation>Speaking is typing.</translation>
        </message>
        <message>
            <source>说话，就是打字。两分钟带你上手。</source>
            <translation>Speaking is typing. Two minutes to get you started.</translation>
        </message>
        <message>
            <source>请按下新的快捷键…</source>
            <translation>Press the new shortcut…</translation>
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
            <source>读取</source>
            <translation>Read</translation>
        </message>
        <message>
            <source>读取输入框、插入文字要用桌面的辅助功能总线（AT-SPI）。去授权会打开它；有的应用要重新启动后才会接入。</source>
            <translation>Reading text fields and inserting text uses the desktop's accessibility bus (AT-SPI). Grant turns it on; some apps join it only after they are restarted.</translation>
        </message>
        <message>
            <source>豆包（火山方舟）</source>
            <translation>Doubao (Volcano Engine Ark)</translation>
        </message>
        <message>
            <source>账户</source>
            <translation>Account</translation>
        </message>
        <message>
            <source>越用越准：你改过的词，和你常说的人名、产品名、术语，会自动记进词典（在「词典 › 最近学到」里随时删）。为此会把改动的那一小段、以及听写结果（每攒几条一起）再发给整理服务找出这些词；听写结果整理时本来就发过一次，录音不发送。</source>
            <translation>It gets better with use: words you correct and the names, products and terms you often say go into the dictionary by themselves (remove them any time under Dictionary › Recently learned). For this, the small edited passage and dictation results (a few at a time) are sent to the cleanup service again to find these words; the results were already sent once for cleanup, and recordings are never sent.</translation>
        </message>
        <message>
            <source>跟随系统</source>
            <translation>Follow system</translation>
        </message>
        <message>
            <source>跳过</source>
            <translation>Skip</translation>
        </message>
        <message>
            <source>辅助功能</source>
            <translation>Accessibility</translation>
        </message>
        <message>
            <source>输入设备</source>
            <translation>Input device</translation>
        </message>
        <message>
            <source>还原成整理前的样子</source>
            <translation>Restore the text from before</translation>
        </message>
        <message>
            <source>还没有听写记录。点一下任意输入框，按 %@ 说一句试试。</source>
            <translation>No dictations yet. Click into any text field and press %@ to say something.</translation>
        </message>
        <message>
            <source>还没有听写记录。点一下任意输入框，按住 %@ 说一句试试。</source>
            <translation>No dictations yet. Click into any text field and hold %@ to say something.</translation>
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
            <source>这不是Corvane自己的安装目录，更新请通过软件包管理器获得</source>
            <translation>This is not Corvane's own installation folder; get updates through the package manager</translation>
        </message>
        <message>
            <source>这个听写键本身带 Shift，不能再加 Shift 进入指令模式；在「通用」里换一个键就能用。</source>
            <translation>This dictation key already includes Shift, so Shift cannot turn it into a command; choose another key under "General" to use command mode.</translation>
        </message>
        <message>
            <source>这个桌面没有状态栏，Corvane的状态栏图标显示不出来，主窗口就是它的入口：关闭主窗口只会把它最小化，退出请用「Corvane」菜单里的「退出Corvane」。</source>
            <translation>This desktop has no status area, so Corvane's status icon cannot show; the main window is the way in: closing it only minimises it, and Quit Corvane in the "Corvane" menu quits.</translation>
        </message>
        <message>
            <source>这个版本是开发版本，不会检查更新。</source>
            <translation>This is a development build; it does not check for updates.</translation>
        </message>
        <message>
            <source>这些文档</source>
            <translation>these documents</translation>
        </message>
        <message>
            <source>这份Corvane由软件包管理器安装，更新也从软件包管理器获得。</source>
            <translation>This copy of Corvane was installed by a package manager, and its updates come from the package manager too.</translation>
        </message>
        <message>
            <source>这份声纹用于「%@」，请用这个设备念</source>
            <translation>This voice print is for “%@”; read with this device</translation>
        </message>
        <message>
            <source>这是 Wayland 会话：听写键和插入文字只在 X11 应用里有效。要在所有应用里听写，请注销，在登录界面的齿轮菜单里选择 X11 会话（如「GNOME on Xorg」）再登录。</source>
            <translation>This is a Wayland session: the dictation key and text insertion work only in X11 applications. To dictate into every application, log out and choose an X11 session (such as "GNOME on Xorg") in the gear menu of the login screen.</translation>
        </message>
        <message>
            <source>这次没有经过整理服务，插入的是识别原文。登录整理服务后会去掉口头禅、补上标点。</source>
            <translation>This one did not go through the cleanup service: the raw transcript was inserted. Once you sign in to a cleanup service, fillers are removed and punctuation is added.</translation>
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
            <source>退出</source>
            <translation>Sign out</translation>
        </message>
        <message>
            <source>退出 Corvane</source>
            <translation>Quit Corvane</translation>
        </message>
        <message>
            <source>退出Corvane</source>
            <translation>Quit Corvane</translation>
        </message>
        <message>
            <source>选中一段文字，按住 %@ 再按 %@，说「改正式一点」或「翻成英文」。没选中时，说「写一封请假邮件」它会直接写。</source>
            <translation>Select some text, hold %@ and press %@, then say "make it more formal" or "translate into English". With nothing selected, say "write a leave request email" and it writes one.</translation>
        </message>
        <message>
            <source>选中文字后说「改正式一点」「翻成英文」；不选中时直接让它写。</source>
            <translation>Select text and say "make it more formal" or "translate into English"; with nothing selected, just ask it to write.</translation>
        </message>
        <message>
            <source>选择你的知识库或笔记文件夹，Corvane会找出里面的专有名词</source>
            <translation>Choose your knowledge base or notes folder; Corvane will find the proper nouns in it</translation>
        </message>
        <message>
            <source>通义千问（阿里云百炼）</source>
            <translation>Qwen (Alibaba Cloud Model Studio)</translation>
        </message>
        <message>
            <source>通用</source>
            <translation>General</translation>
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
            <source>都可以在下面的框里直接试。</source>
            <translation>Try both in the box below.</translation>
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
            <source>重做</source>
            <translation>Redo</translation>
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
            <source>重新整理</source>
            <translation>Clean up again</translation>
        </message>
        <message>
            <source>重新整理的结果（没有覆盖你之后的修改）：%@</source>
            <translation>Re-cleaned result (your later edit was kept): %@</translation>
        </message>
        <message>
            <source>重新登录</source>
            <translation>Sign in again</translation>
        </message>
        <message>
            <source>重新识别</source>
            <translation>Recognizing again</translation>
        </message>
        <message>
            <source>重新识别 %lld%</source>
            <translation>Recognizing again %lld%</translation>
        </message>
        <message>
            <source>重试</source>
            <translation>Retry</translation>
        </message>
        <message>
            <source>重试准备语音模型</source>
            <translation>Retry preparing the speech model</translation>
        </message>
        <message>
            <source>钥匙串 %lld 秒内没有回应（也许在等待解锁）</source>
            <translation>The keyring did not answer within %lld seconds (it may be waiting to be unlocked)</translation>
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
            <source>附带光标前后的文字</source>
            <translation>Include the text around the cursor</translation>
        </message>
        <message>
            <source>随时在 设置 › 通用 › 声纹识别 里录入</source>
            <translation>Record any time in Settings › General › Voice print</translation>
        </message>
        <message>
            <source>隐私</source>
            <translation>Privacy</translation>
        </message>
        <message>
            <source>隐藏Corvane</source>
            <translation>Hide Corvane</translation>
        </message>
        <message>
            <source>需要授权</source>
            <translation>Permission needed</translation>
        </message>
        <message>
            <source>需要授权（见「通用」）</source>
            <translation>Access needed (see "General")</translation>
        </message>
        <message>
            <source>需要麦克风权限：在设置里打开</source>
            <translation>Microphone access needed: turn it on in Settings</translation>
        </message>
        <message>
            <source>音频服务没有响应 · 这次没有录音，过一会儿再试</source>
            <translation>The audio server is not responding · nothing was recorded, try again in a moment</translation>
        </message>
        <message>
            <source>首页</source>
            <translation>Home</translation>
        </message>
        <message>
            <source>麦克风</source>
            <translation>Microphone</translation>
        </message>
        <message>
            <source>麦克风无法启动</source>
            <translation>The microphone could not be started</translation>
        </message>
        <message>
            <source>麦克风没有声音 · 检查是否静音或选错设备</source>
            <translation>No sound from the mic · check mute or input device</translation>
        </message>
        <message>
            <source>麦克风没有收到任何声音 · 检查麦克风是否被静音，或在设置里换一个输入设备</source>
            <translation>The microphone delivered no sound at all · check whether it is muted, or choose another input in Settings</translation>
        </message>
        <message>
            <source>（%lld 个没读到）</source>
            <translation> (%lld not read)</translation>
        </message>
        <message>
            <source>（已重试 %lld 次）</source>
            <translation> (retries so far: %lld)</translation>
        </message>
        <message>
            <source>；没能导入：%@</source>
            <translation>; could not import: %@</translation>
        </message>
    </context>
    <context>
        <name>Corvane.importButton</name>
        <message>
            <source>导入</source>
            <translation>Import</translation>
        </message>
    </context>
</TS>
