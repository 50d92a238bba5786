<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Corvane</name>
    <message>
        <source>退出 Corvane</source>
        <translation>Quit Corvane</translation>
    </message>
</context>
</TS>
