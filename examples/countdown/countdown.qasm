; A New Year countdown: a one-second interval moves a Date on from 23:59:55 on the last
; day of 2026 (a fixed moment in UTC, so that every run is the same; an author's page would
; take new Date()), draws a progress arc round the dial with the drawing API, tints the
; dial from green to red through its Transform and writes the time left, and stops itself
; at midnight. At the start it works out a few numbers the way the page shows them: hex
; colours, an author's own toFixed, parseInt and parseFloat of what a user might type.
movie version=8 rect=0,8000,0,6000 rate=12
background #1E2430
script
  ; pad2(n): two digits
  FuncDefine "pad2" "n"
    push "n"
    VarRead
    push 10
    ValueLess
    BoolNot
    BranchIf big
    push "0"
    push "n"
    VarRead
    ValueAdd
    FuncReturn
  big:
    push ""
    push "n"
    VarRead
    ValueAdd
    FuncReturn
  end
  ; fixed(n, d): n with d decimals, rounded half up, as the page prints money and times
  FuncDefine "fixed" "n" "d"
    push "v"
    push "d"
    VarRead
    push 10
    push 2
    push "Math"
    VarRead
    push "pow"
    MethodCall
    push "n"
    VarRead
    NumMultiply
    push 1
    push "Math"
    VarRead
    push "round"
    MethodCall
    LocalWrite
    push "s"
    push "v"
    VarRead
    push 1
    push "Math"
    VarRead
    push "abs"
    MethodCall
    push 1
    push "String"
    FuncCall
    LocalWrite
  grow:
    push "s"
    VarRead
    push "length"
    MemberRead
    push "d"
    VarRead
    ValueGreater
    BranchIf long
    push "s"
    push "0"
    push "s"
    VarRead
    ValueAdd
    LocalWrite
    Branch grow
  long:
    push "sign"
    push ""
    LocalWrite
    push "v"
    VarRead
    push 0
    ValueLess
    BoolNot
    BranchIf plus
    push "sign"
    push "-"
    LocalWrite
  plus:
    push "sign"
    VarRead
    push "s"
    VarRead
    push "length"
    MemberRead
    push "d"
    VarRead
    NumSubtract
    push 0
    push 2
    push "s"
    VarRead
    push "substr"
    MethodCall
    ValueAdd
    push "."
    ValueAdd
    push "s"
    VarRead
    push "length"
    MemberRead
    push "d"
    VarRead
    NumSubtract
    push 1
    push "s"
    VarRead
    push "substr"
    MethodCall
    ValueAdd
    FuncReturn
  end
  ; arc(mc, frac): the part of a circle of radius 60 done so far, clockwise from the top
  FuncDefine "arc" "mc" "frac"
    push 0
    push "mc"
    VarRead
    push "clear"
    MethodCall
    Discard
    push 100 0xF0C040 8 3
    push "mc"
    VarRead
    push "lineStyle"
    MethodCall
    Discard
    push -60 0 2
    push "mc"
    VarRead
    push "moveTo"
    MethodCall
    Discard
    push "steps"
    push "frac"
    VarRead
    push 24
    NumMultiply
    push 1
    push "Math"
    VarRead
    push "ceil"
    MethodCall
    LocalWrite
    push "i"
    push 1
    LocalWrite
  more:
    push "i"
    VarRead
    push "steps"
    VarRead
    ValueGreater
    BranchIf drawn
    push "a"
    push "Math"
    VarRead
    push "PI"
    MemberRead
    push -0.5
    NumMultiply
    push "Math"
    VarRead
    push "PI"
    MemberRead
    push 2
    NumMultiply
    push "frac"
    VarRead
    NumMultiply
    push "i"
    VarRead
    NumMultiply
    push "steps"
    VarRead
    NumDivide
    NumAdd
    LocalWrite
    push "a"
    VarRead
    push 1
    push "Math"
    VarRead
    push "sin"
    MethodCall
    push 60
    NumMultiply
    push "a"
    VarRead
    push 1
    push "Math"
    VarRead
    push "cos"
    MethodCall
    push 60
    NumMultiply
    push 2
    push "mc"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push "i"
    push "i"
    VarRead
    Inc
    LocalWrite
    Branch more
  drawn:
  end

  ; --- numbers as the page shows them
  push "hex "
  push 16 1 0xF0C040 "toString"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push 16 1 -255.9 "toString"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push 2 1 10 "toString"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push 37 1 2.5 "toString"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push 36 1 35 "toString"
  MethodCall
  ValueAdd
  TraceValue
  push "fixed "
  push 2 3.14159 2 "fixed"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push 2 -0.5 2 "fixed"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push 1 2.25 2 "fixed"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push 3 0.0005 2 "fixed"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push 0.1
  push 0.2
  NumAdd
  ValueAdd
  push " "
  ValueAdd
  push 1
  push 3
  NumDivide
  ValueAdd
  TraceValue
  push "parseInt "
  push "0x1F" 1 "parseInt"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push "-017" 1 "parseInt"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push "08" 1 "parseInt"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push "  -12px" 1 "parseInt"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push 16 "ff" 2 "parseInt"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push 8 "0x10" 2 "parseInt"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push 36 "Zz" 2 "parseInt"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push 37 "5" 2 "parseInt"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push "px" 1 "parseInt"
  FuncCall
  ValueAdd
  TraceValue
  push "parseFloat "
  push "1.5e3s" 1 "parseFloat"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push " -.5" 1 "parseFloat"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push "1.2.3" 1 "parseFloat"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push "1e" 1 "parseFloat"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push "e5" 1 "parseFloat"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push "0x10" 1 "parseFloat"
  FuncCall
  ValueAdd
  push " "
  ValueAdd
  push "Infinity" 1 "parseFloat"
  FuncCall
  ValueAdd
  TraceValue
  push "math "
  push 0 "Math"
  VarRead
  push "min"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push 0 1 3 3 "Math"
  VarRead
  push "min"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push -2.5 1 "Math"
  VarRead
  push "round"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push 0 1 2 "Math"
  VarRead
  push "atan2"
  MethodCall
  push "Math"
  VarRead
  push "PI"
  MemberRead
  NumDivide
  ValueAdd
  push " "
  ValueAdd
  push double:1e21
  ValueAdd
  push " "
  ValueAdd
  push double:1.5e-7
  ValueAdd
  push " "
  ValueAdd
  push double:4294967296
  ValueAdd
  TraceValue

  ; --- the dial: a disc with a clip for the arc and one for the centre mark
  push "dial"
  push 1 "dial" 2 "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "dial"
  VarRead
  push "_x" 200
  MemberWrite
  push "dial"
  VarRead
  push "_y" 140
  MemberWrite
  push 100 0x2E8B57 2 "dial"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push -50 0 2 "dial"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push 0 -50 -50 -50 4 "dial"
  VarRead
  push "curveTo"
  MethodCall
  Discard
  push 50 0 50 -50 4 "dial"
  VarRead
  push "curveTo"
  MethodCall
  Discard
  push 0 50 50 50 4 "dial"
  VarRead
  push "curveTo"
  MethodCall
  Discard
  push -50 0 -50 50 4 "dial"
  VarRead
  push "curveTo"
  MethodCall
  Discard
  push 0 "dial"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "ring"
  push 2 "ring" 2 "dial"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "mark"
  push 3 "mark" 2 "dial"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "mark"
  VarRead
  push "_x" 30
  MemberWrite
  push "mark"
  VarRead
  push "_y" -20
  MemberWrite
  push 100 0xFFFFFF 1 "mark"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 0 0 2 "mark"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push 0 10 2 "mark"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 10 10 2 "mark"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 10 0 2 "mark"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0 "mark"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "clips "
  push 4 "spare" 2 "dial"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  ValueAdd
  push " "
  ValueAdd
  push "dial"
  VarRead
  push "mark"
  MemberRead
  ValueAdd
  TraceValue
  ; the full arc once, to measure it
  push 1 "ring"
  VarRead
  push 2 "arc"
  FuncCall
  Discard
  push "b"
  push "_root"
  VarRead
  push 1 "ring"
  VarRead
  push "getBounds"
  MethodCall
  VarWrite
  push "arc bounds "
  push "b"
  VarRead
  push "xMin"
  MemberRead
  ValueAdd
  push ","
  ValueAdd
  push "b"
  VarRead
  push "yMin"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "b"
  VarRead
  push "xMax"
  MemberRead
  ValueAdd
  push ","
  ValueAdd
  push "b"
  VarRead
  push "yMax"
  MemberRead
  ValueAdd
  TraceValue
  push "p"
  push "y" 5 "x" 5 2
  ObjectBuild
  VarWrite
  push "p"
  VarRead
  push 1 "mark"
  VarRead
  push "localToGlobal"
  MethodCall
  Discard
  push "mark corner on stage "
  push "p"
  VarRead
  push "x"
  MemberRead
  ValueAdd
  push ","
  ValueAdd
  push "p"
  VarRead
  push "y"
  MemberRead
  ValueAdd
  TraceValue
  push "p"
  VarRead
  push 1 "mark"
  VarRead
  push "globalToLocal"
  MethodCall
  Discard
  push "and back "
  push "p"
  VarRead
  push "x"
  MemberRead
  ValueAdd
  push ","
  ValueAdd
  push "p"
  VarRead
  push "y"
  MemberRead
  ValueAdd
  TraceValue

  ; --- tints: the mark through Color, the dial through its Transform
  push "c"
  push "mark"
  VarRead
  push 1 "Color"
  FuncConstruct
  VarWrite
  push 0x123456 1 "c"
  VarRead
  push "setRGB"
  MethodCall
  Discard
  push "rb" -10 "ra" 50 2
  ObjectBuild
  push 1 "c"
  VarRead
  push "setTransform"
  MethodCall
  Discard
  push "t"
  push 0 "c"
  VarRead
  push "getTransform"
  MethodCall
  VarWrite
  push "mark colour "
  push 0 "c"
  VarRead
  push "getRGB"
  MethodCall
  ValueAdd
  push " ra "
  ValueAdd
  push "t"
  VarRead
  push "ra"
  MemberRead
  ValueAdd
  push " aa "
  ValueAdd
  push "t"
  VarRead
  push "aa"
  MemberRead
  ValueAdd
  TraceValue
  push 0xFFFFFF 1 "c"
  VarRead
  push "setRGB"
  MethodCall
  Discard
  push "geom"
  push "_global"
  VarRead
  push "vexil"
  MemberRead
  push "geom"
  MemberRead
  VarWrite
  push "dialTransform"
  push "dial"
  VarRead
  push 1 "geom"
  VarRead
  push "Transform"
  MethodConstruct
  VarWrite
  push "half"
  push 0 0 0 0 1 0.5 0.5 0.5 8 "geom"
  VarRead
  push "ColorTransform"
  MethodConstruct
  VarWrite
  push "lift"
  push 0 0 0 10 1 1 1 2 8 "geom"
  VarRead
  push "ColorTransform"
  MethodConstruct
  VarWrite
  push "lift"
  VarRead
  push 1 "half"
  VarRead
  push "concat"
  MethodCall
  Discard
  push "lift"
  VarRead
  push "redOffset" 300
  MemberWrite
  push "concat "
  push "half"
  VarRead
  push "redMultiplier"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "half"
  VarRead
  push "redOffset"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "half"
  VarRead
  push "greenMultiplier"
  MemberRead
  ValueAdd
  push " rgb spill "
  ValueAdd
  push 16 1 "lift"
  VarRead
  push "rgb"
  MemberRead
  push "toString"
  MethodCall
  ValueAdd
  TraceValue
  push "ringTransform"
  push "ring"
  VarRead
  push 1 "geom"
  VarRead
  push "Transform"
  MethodConstruct
  VarWrite
  push "pb"
  push "ringTransform"
  VarRead
  push "pixelBounds"
  MemberRead
  VarWrite
  push "ring pixels "
  push "pb"
  VarRead
  push "x"
  MemberRead
  ValueAdd
  push ","
  ValueAdd
  push "pb"
  VarRead
  push "y"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "pb"
  VarRead
  push "width"
  MemberRead
  ValueAdd
  push "x"
  ValueAdd
  push "pb"
  VarRead
  push "height"
  MemberRead
  ValueAdd
  push " matrix "
  ValueAdd
  push "ringTransform"
  VarRead
  push "concatenatedMatrix"
  MemberRead
  ValueAdd
  TraceValue
  push "odd"
  push 7 "odd" 2 "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "oddTransform"
  push "odd"
  VarRead
  push 1 "geom"
  VarRead
  push "Transform"
  MethodConstruct
  VarWrite
  push 0 "odd"
  VarRead
  push "removeMovieClip"
  MethodCall
  Discard
  push "gone "
  push "oddTransform"
  VarRead
  push "matrix"
  MemberRead
  ValueAdd
  TraceValue

  ; --- the countdown
  push "target"
  push 1 0 2027 3 "Date"
  VarRead
  push "UTC"
  MethodCall
  VarWrite
  push "now"
  push 55 59 23 31 11 2026 6 "Date"
  VarRead
  push "UTC"
  MethodCall
  push 1 "Date"
  FuncConstruct
  VarWrite
  push "last day "
  push 0 "now"
  VarRead
  push "getUTCDay"
  MethodCall
  ValueAdd
  push " of "
  ValueAdd
  push 0 "now"
  VarRead
  push "getUTCFullYear"
  MethodCall
  ValueAdd
  push " starts "
  ValueAdd
  push "target"
  VarRead
  push 5000
  NumSubtract
  push 0 "now"
  VarRead
  push "getTime"
  MethodCall
  StrictEqual
  ValueAdd
  TraceValue
  ; a month on from January 31 is the last day of February
  push "jan"
  push 31 0 2027 3 "Date"
  VarRead
  push "UTC"
  MethodCall
  push 1 "Date"
  FuncConstruct
  VarWrite
  push 1 1 "jan"
  VarRead
  push "setUTCMonth"
  MethodCall
  Discard
  push "a month after jan 31: "
  push 0 "jan"
  VarRead
  push "getUTCMonth"
  MethodCall
  ValueAdd
  push "/"
  ValueAdd
  push 0 "jan"
  VarRead
  push "getUTCDate"
  MethodCall
  ValueAdd
  TraceValue

  FuncDefine "tick"
    push 1 0 "now"
    VarRead
    push "getUTCSeconds"
    MethodCall
    NumAdd
    push 1 "now"
    VarRead
    push "setUTCSeconds"
    MethodCall
    Discard
    push "left"
    push "target"
    VarRead
    push 0 "now"
    VarRead
    push "getTime"
    MethodCall
    NumSubtract
    VarWrite
    push 1 "left"
    VarRead
    push 5000
    NumDivide
    NumSubtract
    push "ring"
    VarRead
    push 2 "arc"
    FuncCall
    Discard
    ; green to red as the time runs out
    push "warm"
    push 0 0 0 0 1 1 1 1 8 "geom"
    VarRead
    push "ColorTransform"
    MethodConstruct
    VarWrite
    push "warm"
    VarRead
    push "redOffset"
    push 5000
    push "left"
    VarRead
    NumSubtract
    push 0.04
    NumMultiply
    MemberWrite
    push "warm"
    VarRead
    push "greenMultiplier"
    push "left"
    VarRead
    push 5000
    NumDivide
    MemberWrite
    push "dialTransform"
    VarRead
    push "colorTransform"
    push "warm"
    VarRead
    MemberWrite
    push "back"
    push "dialTransform"
    VarRead
    push "colorTransform"
    MemberRead
    VarWrite
    push "T-"
    push 1 "left"
    VarRead
    push 1000
    NumDivide
    push 2 "fixed"
    FuncCall
    ValueAdd
    push " "
    ValueAdd
    push 0 "now"
    VarRead
    push "getUTCHours"
    MethodCall
    push 1 "pad2"
    FuncCall
    ValueAdd
    push ":"
    ValueAdd
    push 0 "now"
    VarRead
    push "getUTCMinutes"
    MethodCall
    push 1 "pad2"
    FuncCall
    ValueAdd
    push ":"
    ValueAdd
    push 0 "now"
    VarRead
    push "getUTCSeconds"
    MethodCall
    push 1 "pad2"
    FuncCall
    ValueAdd
    push " tint "
    ValueAdd
    push "back"
    VarRead
    push "redOffset"
    MemberRead
    ValueAdd
    push "/"
    ValueAdd
    push 3 "back"
    VarRead
    push "greenMultiplier"
    MemberRead
    push 2 "fixed"
    FuncCall
    ValueAdd
    push " ring sees "
    ValueAdd
    push "ringTransform"
    VarRead
    push "concatenatedColorTransform"
    MemberRead
    push "redOffset"
    MemberRead
    ValueAdd
    TraceValue
    push "left"
    VarRead
    push 0
    ValueGreater
    BranchIf going
    push "timer"
    VarRead
    push 1 "clearInterval"
    FuncCall
    Discard
    push "Happy "
    push 0 "now"
    VarRead
    push "getUTCFullYear"
    MethodCall
    ValueAdd
    push "! "
    ValueAdd
    push 0 "now"
    VarRead
    push "getUTCDate"
    MethodCall
    ValueAdd
    push "/"
    ValueAdd
    push 0 "now"
    VarRead
    push "getUTCMonth"
    MethodCall
    Inc
    ValueAdd
    push " day "
    ValueAdd
    push 0 "now"
    VarRead
    push "getUTCDay"
    MethodCall
    ValueAdd
    TraceValue
  going:
  end
  push 0 "ring"
  VarRead
  push 2 "arc"
  FuncCall
  Discard
  push "timer"
  push 1000 "tick"
  VarRead
  push 2 "setInterval"
  FuncCall
  VarWrite
  push "timer id "
  push "timer"
  VarRead
  ValueAdd
  push " "
  ValueAdd
  push "tick"
  VarRead
  push 1 "setInterval"
  FuncCall
  ValueAdd
  TraceValue
  ClipStop
end
frame
