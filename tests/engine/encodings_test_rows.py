#!/usr/bin/env python3
# Prints the rows of kEncodingCases in encodings_test.cpp: every file and
# every expected output made by Python's codecs, not by the engine's own
# conversion. Run it and paste its output over the table when a row changes.
import codecs
B8=codecs.BOM_UTF8; BLE=codecs.BOM_UTF16_LE; BBE=codecs.BOM_UTF16_BE
def h(b): return ' '.join('%02X'%x for x in b)
# Long enough that the scan's 64-byte blocks meet it, not only its tail loop.
T="吾輩は猫である。名前はまだ無い。" * 4 + "吾輩"
A="The cat 吾輩 sat on the mat.\r\n" * 4
rows=[]
def row(name, enc, src, frm, to, count, replaced, out, note):
    rows.append((name,enc,src,frm,to,count,replaced,out,note))
def std(name, enc, codec, bom, text, frm, to, note):
    src=bom+text.encode(codec)
    n=text.count(frm)
    out=bom+text.replace(frm,to).encode(codec) if n else None
    row(name, enc, src, frm, to, n, n, out, note)
std("AutoUtf8Mark","kAuto","utf-8",B8,T,"吾輩","我が輩","a UTF-8 mark chooses UTF-8, kept in the output")
std("AutoUtf16LeMark","kAuto","utf-16-le",BLE,T,"吾輩","我が輩","FF FE chooses UTF-16LE")
std("AutoUtf16BeMark","kAuto","utf-16-be",BBE,T,"吾輩","我が輩","FE FF chooses UTF-16BE")
std("AutoWithoutMarkIsCodePage932","kAuto","cp932",b"",T,"吾輩","我が輩","no mark, not UTF-8: code page 932")
std("AutoUtf8WithoutMark","kAuto","utf-8",b"",T,"吾輩","我が輩","no mark, UTF-8 beyond ASCII: UTF-8")
std("Utf8","kUtf8","utf-8",b"",T,"吾輩","我が輩","")
std("Utf16Le","kUtf16Le","utf-16-le",b"",T,"吾輩","我が輩","")
std("Utf16Be","kUtf16Be","utf-16-be",b"",T,"吾輩","我が輩","")
std("Utf16LeChosenPassesItsMark","kUtf16Le","utf-16-le",BLE,T,"吾輩","我が輩","a chosen encoding passes its own mark")
std("Utf16LeSurrogatePairs","kUtf16Le","utf-16-le",b"","😀猫😀","😀","犬","a character beyond U+FFFF as a surrogate pair")
std("Utf16LeAsciiZeroBytes","kUtf16Le","utf-16-le",BLE,A,"吾輩","我が輩","ASCII: a zero byte in every other place, all of it text")
std("Utf16BeAsciiPattern","kUtf16Be","utf-16-be",b"",A,"at","og","")
std("Utf16BeNonOverlapping","kUtf16Be","utf-16-be",b"","あああ","ああ","い","")
std("Utf8NonOverlapping","kUtf8","utf-8",b"","あああ","ああ","い","")
# mark never part of a match
src=B8+"猫\ufeff猫".encode('utf-8')
row("Utf8MarkIsNoPartOfAMatch","kAuto",src,"\ufeff猫","犬",1,1,B8+"猫犬".encode('utf-8'),"the mark before the first 猫 is not U+FEFF of the text")
src=BLE+"猫\ufeff猫".encode('utf-16-le')
row("Utf16LeMarkIsNoPartOfAMatch","kUtf16Le",src,"\ufeff猫","犬",1,1,BLE+"猫犬".encode('utf-16-le'),"")
# odd offsets
src="\u4241\u4330".encode('utf-16-le')+"あ".encode('utf-16-le')
assert src==bytes([0x41,0x42,0x30,0x43,0x42,0x30])
row("Utf16LeOddOffsetsNeverMatch","kUtf16Le",src,"あ","い",1,1,"\u4241\u4330い".encode('utf-16-le'),"あ's bytes 42 30 also at offset 1")
src="\u4130\u4243".encode('utf-16-be')+"あ".encode('utf-16-be')
assert src==bytes([0x41,0x30,0x42,0x43,0x30,0x42])
row("Utf16BeOddOffsetsNeverMatch","kUtf16Be",src,"あ","い",1,1,"\u4130\u4243い".encode('utf-16-be'),"あ's bytes 30 42 also at offset 1")
src="\u4241\u4330".encode('utf-16-le')
row("Utf16LeOnlyOddOffsets","kUtf16Le",src,"あ","い",0,0,None,"")
# zero characters
src="猫A\0猫".encode('utf-16-le')
row("Utf16ZeroUnitEndsText","kUtf16Le",src,"猫","犬",1,1,"犬A".encode('utf-16-le')+b"\0"*4,"zeros behind the text")
src="A\u4200猫".encode('utf-16-le')
assert src[1:3]==b"\0\0"
row("Utf16ZeroBytesAtOddOffsetAreText","kUtf16Le",src,"猫","犬",1,1,"A\u4200犬".encode('utf-16-le'),"")
src="猫\0猫".encode('utf-8')
row("Utf8ZeroByteEndsText","kUtf8",src,"猫","犬",1,1,"犬".encode('utf-8')+b"\0"*4,"")
src="猫猫".encode('utf-16-le')+b"\x41"
row("Utf16LoneLastByteKept","kUtf16Le",src,"猫","犬",2,2,"犬犬".encode('utf-16-le')+b"\x41","")
src="猫".encode('utf-16-le')
row("Utf16ReplacementZeroCharacter","kUtf16Le",src,"猫","X\0Y",1,1,b"X\0\0\0\0\0","from the replacement's zero unit on, zeros")
# malformed UTF-8 before and after
src=b"\xE3\x81"+"猫".encode()+b"\xFF"+"猫".encode()+"猫".encode()+b"\xA9"
out=b"\xE3\x81"+"犬".encode()+b"\xFF"+"犬".encode()+"犬".encode()+b"\xA9"
row("Utf8AroundMalformedBytes","kUtf8",src,"猫","犬",3,3,out,"a malformed sequence ends where a byte cannot continue it")
# -4
row("CodePage932CannotHold","kCodePage932","😀".encode('utf-8'),"😀","犬",-4,-4,None,"")
row("AutoCodePage932CannotHold","kAuto","猫".encode('cp932'),"😀","犬",-4,-4,None,"known once the file is read")
row("AutoAsciiOnlyIsCodePage932","kAuto",b"The cat sat.","😀","犬",-4,-4,None,"ASCII alone: code page 932, which lacks 😀")
row("AutoAsciiThenZeroThenUtf8","kAuto",b"x\0"+"😀".encode(),"😀","犬",-4,-4,None,"UTF-8 behind the first zero byte is no part of the text")
src="縺あ".encode('cp932')
assert src==bytes([0xE3,0x81,0x82,0xA0])
row("AutoCodePage932ThatBeginsAsUtf8","kAuto",src,"あ","い",1,1,"縺い".encode('cp932'),"E3 81 82 is the UTF-8 of あ, A0 then breaks it")
row("AutoUtf8ZeroThenBrokenBytes","kAuto","猫".encode()+b"\0\xFF","猫","犬",1,1,"犬".encode()+b"\0\0","broken bytes behind the first zero byte do not count")
row("AutoUtf8WithoutMarkHolds","kAuto",("x😀").encode('utf-8'),"😀","犬",1,1,"x犬".encode(),"")
row("AutoUtf8MarkHolds","kAuto",B8+("x😀").encode('utf-8'),"😀","犬",1,1,B8+"x犬".encode(),"")
row("AutoWithoutMarkReplacementCannotHold","kAuto","猫".encode('cp932'),"猫","😀",1,-4,None,"")
row("Utf8Holds","kUtf8",("x😀").encode('utf-8'),"😀","犬",1,1,"x犬".encode(),"")
def cstr(s):
    out=''
    for ch in s:
        if ch=='\0': out+='\\0'
        elif ch=='\ufeff': out+='\\uFEFF'
        else: out+=ch
    return out
for (name,enc,src,frm,to,count,replaced,out,note) in rows:
    print('    {"%s", E::%s,'%(name,enc))
    print('     "%s",'%h(src))
    print('     "%s"s, "%s"s, %d, %d,'%(cstr(frm),cstr(to),count,replaced))
    print('     "%s"},'%(h(out) if out is not None else ''))
