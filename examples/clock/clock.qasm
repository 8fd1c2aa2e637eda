; A wall clock drawn with the drawing API: a cream face with twelve hour marks, three
; hands in clips of their own (each one line drawn upward from the centre and turned by
; _rotation), and a red cap. A one-second interval moves the time on, sets the hands and
; traces the time. The clock starts from a fixed moment in UTC (an author's demo would
; take new Date()), so every run looks the same.
movie version=8 rect=0,8000,0,6000 rate=12
background #3B4A5A
script
  FuncDefine "circle" "mc" "x" "y" "r"
    push "k"
    push double:0.4142135623730951
    LocalWrite
    push "y"
    VarRead
    push "x"
    VarRead
    push "r"
    VarRead
    ValueAdd
    push 2
    push "mc"
    VarRead
    push "moveTo"
    MethodCall
    Discard
    push "i"
    push 0
    LocalWrite
  loop1:
    push "i"
    VarRead
    push 8
    ValueLess
    BoolNot
    BranchIf done1
    push "a"
    push "i"
    VarRead
    push 1
    ValueAdd
    push double:0.7853981633974483
    NumMultiply
    LocalWrite
    push "m"
    push "i"
    VarRead
    push double:0.5
    ValueAdd
    push double:0.7853981633974483
    NumMultiply
    LocalWrite
    push "cr"
    push "r"
    VarRead
    push double:1.0823922002923938
    NumMultiply
    LocalWrite
    push "y"
    VarRead
    push "r"
    VarRead
    push "a"
    VarRead
    push 1
    push "Math"
    VarRead
    push "sin"
    MethodCall
    NumMultiply
    ValueAdd
    push "x"
    VarRead
    push "r"
    VarRead
    push "a"
    VarRead
    push 1
    push "Math"
    VarRead
    push "cos"
    MethodCall
    NumMultiply
    ValueAdd
    push "y"
    VarRead
    push "cr"
    VarRead
    push "m"
    VarRead
    push 1
    push "Math"
    VarRead
    push "sin"
    MethodCall
    NumMultiply
    ValueAdd
    push "x"
    VarRead
    push "cr"
    VarRead
    push "m"
    VarRead
    push 1
    push "Math"
    VarRead
    push "cos"
    MethodCall
    NumMultiply
    ValueAdd
    push 4
    push "mc"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push "i"
    push "i"
    VarRead
    push 1
    ValueAdd
    LocalWrite
    Branch loop1
  done1:
  end
  FuncDefine "hand" "name" "depth" "width" "length" "colour"
    push "h"
    push "depth"
    VarRead
    push "name"
    VarRead
    push 2
    push "_root"
    VarRead
    push "createEmptyMovieClip"
    MethodCall
    LocalWrite
    push 100
    push "colour"
    VarRead
    push "width"
    VarRead
    push 3
    push "h"
    VarRead
    push "lineStyle"
    MethodCall
    Discard
    push 12
    push 0
    push 2
    push "h"
    VarRead
    push "moveTo"
    MethodCall
    Discard
    push 0
    push "length"
    VarRead
    NumSubtract
    push 0
    push 2
    push "h"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push "h"
    VarRead
    push "_x"
    push 200
    MemberWrite
    push "h"
    VarRead
    push "_y"
    push 150
    MemberWrite
    push "h"
    VarRead
    FuncReturn
  end
  FuncDefine "two" "n"
    push "n"
    VarRead
    push 10
    ValueLess
    BoolNot
    BranchIf else2
    push "0"
    push "n"
    VarRead
    ValueAdd
    FuncReturn
  else2:
    push ""
    push "n"
    VarRead
    ValueAdd
    FuncReturn
  end
  FuncDefine "show" 
    push "h"
    push 0
    push "now"
    VarRead
    push "getUTCHours"
    MethodCall
    LocalWrite
    push "m"
    push 0
    push "now"
    VarRead
    push "getUTCMinutes"
    MethodCall
    LocalWrite
    push "s"
    push 0
    push "now"
    VarRead
    push "getUTCSeconds"
    MethodCall
    LocalWrite
    push "hourHand"
    VarRead
    push "_rotation"
    push "h"
    VarRead
    push 12
    NumModulo
    push 30
    NumMultiply
    push "m"
    VarRead
    push double:0.5
    NumMultiply
    ValueAdd
    MemberWrite
    push "minuteHand"
    VarRead
    push "_rotation"
    push "m"
    VarRead
    push 6
    NumMultiply
    push "s"
    VarRead
    push double:0.1
    NumMultiply
    ValueAdd
    MemberWrite
    push "secondHand"
    VarRead
    push "_rotation"
    push "s"
    VarRead
    push 6
    NumMultiply
    MemberWrite
    push "h"
    VarRead
    push 1
    push "two"
    FuncCall
    push ":"
    ValueAdd
    push "m"
    VarRead
    push 1
    push "two"
    FuncCall
    ValueAdd
    push ":"
    ValueAdd
    push "s"
    VarRead
    push 1
    push "two"
    FuncCall
    ValueAdd
    TraceValue
  end
  FuncDefine "tick" 
    push 0
    push "now"
    VarRead
    push "getTime"
    MethodCall
    push 1000
    ValueAdd
    push 1
    push "now"
    VarRead
    push "setTime"
    MethodCall
    Discard
    push 0
    push "show"
    FuncCall
    Discard
  end
  push "face"
  push 1
  push "face"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 100
  push 2829099
  push 6
  push 3
  push "face"
  VarRead
  push "lineStyle"
  MethodCall
  Discard
  push 100
  push 16776693
  push 2
  push "face"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 120
  push 150
  push 200
  push "face"
  VarRead
  push 4
  push "circle"
  FuncCall
  Discard
  push 0
  push "face"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push 100
  push 2829099
  push 4
  push 3
  push "face"
  VarRead
  push "lineStyle"
  MethodCall
  Discard
  push "i"
  push 0
  VarWrite
loop3:
  push "i"
  VarRead
  push 12
  ValueLess
  BoolNot
  BranchIf done3
  push "a"
  push "i"
  VarRead
  push double:0.5235987755982988
  NumMultiply
  VarWrite
  push 150
  push 100
  push "a"
  VarRead
  push 1
  push "Math"
  VarRead
  push "cos"
  MethodCall
  NumMultiply
  NumSubtract
  push 200
  push 100
  push "a"
  VarRead
  push 1
  push "Math"
  VarRead
  push "sin"
  MethodCall
  NumMultiply
  ValueAdd
  push 2
  push "face"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push 150
  push 112
  push "a"
  VarRead
  push 1
  push "Math"
  VarRead
  push "cos"
  MethodCall
  NumMultiply
  NumSubtract
  push 200
  push 112
  push "a"
  VarRead
  push 1
  push "Math"
  VarRead
  push "sin"
  MethodCall
  NumMultiply
  ValueAdd
  push 2
  push "face"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "i"
  push "i"
  VarRead
  push 1
  ValueAdd
  VarWrite
  Branch loop3
done3:
  push "hourHand"
  push 2829099
  push 70
  push 8
  push 2
  push "hours"
  push 5
  push "hand"
  FuncCall
  VarWrite
  push "minuteHand"
  push 2829099
  push 100
  push 5
  push 3
  push "minutes"
  push 5
  push "hand"
  FuncCall
  VarWrite
  push "secondHand"
  push 13119532
  push 108
  push 2
  push 4
  push "seconds"
  push 5
  push "hand"
  FuncCall
  VarWrite
  push "cap"
  push 5
  push "cap"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 100
  push 13119532
  push 2
  push "cap"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 7
  push 150
  push 200
  push "cap"
  VarRead
  push 4
  push "circle"
  FuncCall
  Discard
  push 0
  push "cap"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "now"
  push 30
  push 8
  push 10
  push 1
  push 0
  push 2026
  push 6
  push "Date"
  VarRead
  push "UTC"
  MethodCall
  push 1
  push "Date"
  FuncConstruct
  VarWrite
  push 0
  push "show"
  FuncCall
  Discard
  push "timer"
  push 1000
  push "tick"
  VarRead
  push 2
  push "setInterval"
  FuncCall
  VarWrite
  ClipStop
end
frame
