; Clips made, stacked, swapped and hit-tested by script: two squares and a disc drawn
; into empty clips, the red square brought to the front with swapDepths and moved to a
; depth of its own, hit tests by bounding box and by shape, bounds in the clip's and the
; stage's space, a point carried between spaces, and an empty clip made and removed.
movie version=8 rect=0,8000,0,6000 rate=12
background #F4F0E6
script
  FuncDefine "box" "name" "depth" "colour" "x" "y"
    push "c"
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
    push 2105376
    push 2
    push 3
    push "c"
    VarRead
    push "lineStyle"
    MethodCall
    Discard
    push 90
    push "colour"
    VarRead
    push 2
    push "c"
    VarRead
    push "beginFill"
    MethodCall
    Discard
    push -50
    push -50
    push 2
    push "c"
    VarRead
    push "moveTo"
    MethodCall
    Discard
    push -50
    push 50
    push 2
    push "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push 50
    push 50
    push 2
    push "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push 50
    push -50
    push 2
    push "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push -50
    push -50
    push 2
    push "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push 0
    push "c"
    VarRead
    push "endFill"
    MethodCall
    Discard
    push "c"
    VarRead
    push "_x"
    push "x"
    VarRead
    MemberWrite
    push "c"
    VarRead
    push "_y"
    push "y"
    VarRead
    MemberWrite
    push "c"
    VarRead
    FuncReturn
  end
  FuncDefine "disc" "name" "depth" "colour" "x" "y" "r"
    push "c"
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
    push 2
    push "c"
    VarRead
    push "beginFill"
    MethodCall
    Discard
    push 0
    push "r"
    VarRead
    push 2
    push "c"
    VarRead
    push "moveTo"
    MethodCall
    Discard
    push "r"
    VarRead
    push 0
    push "r"
    VarRead
    push "r"
    VarRead
    push 4
    push "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push 0
    push 0
    push "r"
    VarRead
    NumSubtract
    push "r"
    VarRead
    push 0
    push "r"
    VarRead
    NumSubtract
    push 4
    push "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push 0
    push "r"
    VarRead
    NumSubtract
    push 0
    push 0
    push "r"
    VarRead
    NumSubtract
    push 0
    push "r"
    VarRead
    NumSubtract
    push 4
    push "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push 0
    push "r"
    VarRead
    push 0
    push "r"
    VarRead
    NumSubtract
    push "r"
    VarRead
    push 4
    push "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push 0
    push "c"
    VarRead
    push "endFill"
    MethodCall
    Discard
    push "c"
    VarRead
    push "_x"
    push "x"
    VarRead
    MemberWrite
    push "c"
    VarRead
    push "_y"
    push "y"
    VarRead
    MemberWrite
    push "c"
    VarRead
    FuncReturn
  end
  push "red"
  push 130
  push 140
  push 14169132
  push 10
  push "red"
  push 5
  push "box"
  FuncCall
  VarWrite
  push "blue"
  push 170
  push 200
  push 2908120
  push 20
  push "blue"
  push 5
  push "box"
  FuncCall
  VarWrite
  push "depths "
  push 0
  push "red"
  VarRead
  push "getDepth"
  MethodCall
  push ","
  ValueAdd
  push 0
  push "blue"
  VarRead
  push "getDepth"
  MethodCall
  ValueAdd
  ValueAdd
  TraceValue
  push "next "
  push 0
  push "_root"
  VarRead
  push "getNextHighestDepth"
  MethodCall
  ValueAdd
  TraceValue
  push "blue"
  VarRead
  push 1
  push "red"
  VarRead
  push "swapDepths"
  MethodCall
  Discard
  push "swapped "
  push 0
  push "red"
  VarRead
  push "getDepth"
  MethodCall
  push ","
  ValueAdd
  push 0
  push "blue"
  VarRead
  push "getDepth"
  MethodCall
  ValueAdd
  ValueAdd
  TraceValue
  push "at 20 "
  push 20
  push 1
  push "_root"
  VarRead
  push "getInstanceAtDepth"
  MethodCall
  push "_name"
  MemberRead
  ValueAdd
  TraceValue
  push "at 15 "
  push 15
  push 1
  push "_root"
  VarRead
  push "getInstanceAtDepth"
  MethodCall
  ValueAdd
  TraceValue
  push 30
  push 1
  push "red"
  VarRead
  push "swapDepths"
  MethodCall
  Discard
  push "moved "
  push 0
  push "red"
  VarRead
  push "getDepth"
  MethodCall
  ValueAdd
  TraceValue
  push "ball"
  push 40
  push 90
  push 310
  push 3843669
  push 40
  push "ball"
  push 6
  push "disc"
  FuncCall
  VarWrite
  push "overlap "
  push "blue"
  VarRead
  push 1
  push "red"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  TraceValue
  push "apart "
  push "ball"
  VarRead
  push 1
  push "red"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  TraceValue
  push "corner box "
  push false
  push 55
  push 275
  push 3
  push "ball"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  TraceValue
  push "corner shape "
  push true
  push 55
  push 275
  push 3
  push "ball"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  TraceValue
  push "centre shape "
  push true
  push 90
  push 310
  push 3
  push "ball"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  TraceValue
  push "red at 170,160 "
  push true
  push 160
  push 170
  push 3
  push "red"
  VarRead
  push "hitTest"
  MethodCall
  ValueAdd
  TraceValue
  push "b"
  push 0
  push "ball"
  VarRead
  push "getBounds"
  MethodCall
  VarWrite
  push "own "
  push "b"
  VarRead
  push "xMin"
  MemberRead
  push ","
  ValueAdd
  push "b"
  VarRead
  push "yMin"
  MemberRead
  ValueAdd
  push ","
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
  ValueAdd
  TraceValue
  push "b"
  push "_root"
  VarRead
  push 1
  push "ball"
  VarRead
  push "getBounds"
  MethodCall
  VarWrite
  push "stage "
  push "b"
  VarRead
  push "xMin"
  MemberRead
  push ","
  ValueAdd
  push "b"
  VarRead
  push "yMin"
  MemberRead
  ValueAdd
  push ","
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
  ValueAdd
  TraceValue
  push "p"
  push "x"
  push 10
  push "y"
  push -5
  push 2
  ObjectBuild
  VarWrite
  push "p"
  VarRead
  push 1
  push "ball"
  VarRead
  push "localToGlobal"
  MethodCall
  Discard
  push "global "
  push "p"
  VarRead
  push "x"
  MemberRead
  push ","
  ValueAdd
  push "p"
  VarRead
  push "y"
  MemberRead
  ValueAdd
  ValueAdd
  TraceValue
  push "p"
  VarRead
  push 1
  push "blue"
  VarRead
  push "globalToLocal"
  MethodCall
  Discard
  push "in blue "
  push "p"
  VarRead
  push "x"
  MemberRead
  push ","
  ValueAdd
  push "p"
  VarRead
  push "y"
  MemberRead
  ValueAdd
  ValueAdd
  TraceValue
  push "e"
  push 50
  push "empty"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "empty "
  push 0
  push "e"
  VarRead
  push "getBounds"
  MethodCall
  push "xMin"
  MemberRead
  ValueAdd
  TraceValue
  push 0
  push "e"
  VarRead
  push "removeMovieClip"
  MethodCall
  Discard
  push "next "
  push 0
  push "_root"
  VarRead
  push "getNextHighestDepth"
  MethodCall
  ValueAdd
  TraceValue
  ClipStop
end
frame
