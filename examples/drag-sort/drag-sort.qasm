; Drag and drop: three tiles and two bins drawn with the drawing API. Pressing a tile
; brings it to the front (swapDepths to the next free depth) and drags it inside the
; stage's margin (startDrag with a constraint rectangle); the blue tile follows the
; pointer by its centre (lock centre). On release the tile asks what it was dropped on
; (_droptarget): over a bin it snaps into the bin, elsewhere it goes back home.
movie version=8 rect=0,8000,0,6000 rate=12
background #EEF2E6
script
  FuncDefine "box" "c" "w" "h" "fill" "line"
  push int:100
  push "line"
  VarRead
  push int:2
  push 3
  push "c"
  VarRead
  push "lineStyle"
  MethodCall
  Discard
  push int:100
  push "fill"
  VarRead
  push 2
  push "c"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 0
  push "h"
  VarRead
  NumSubtract
  push int:2
  NumDivide
  push 0
  push "w"
  VarRead
  NumSubtract
  push int:2
  NumDivide
  push 2
  push "c"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push 0
  push "h"
  VarRead
  NumSubtract
  push int:2
  NumDivide
  push "w"
  VarRead
  push int:2
  NumDivide
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "h"
  VarRead
  push int:2
  NumDivide
  push "w"
  VarRead
  push int:2
  NumDivide
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "h"
  VarRead
  push int:2
  NumDivide
  push 0
  push "w"
  VarRead
  NumSubtract
  push int:2
  NumDivide
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0
  push "h"
  VarRead
  NumSubtract
  push int:2
  NumDivide
  push 0
  push "w"
  VarRead
  NumSubtract
  push int:2
  NumDivide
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
  end
  FuncDefine "makeBin" "name" "depth" "x"
  push "b"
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
  push int:5592405
  push int:16777215
  push int:100
  push int:140
  push "b"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push "b"
  VarRead
  push "_x"
  push "x"
  VarRead
  MemberWrite
  push "b"
  VarRead
  push "_y"
  push int:220
  MemberWrite
  push "b"
  VarRead
  FuncReturn
  end
  push "binA"
  push int:100
  push int:1
  push "binA"
  push 3
  push "makeBin"
  FuncCall
  VarWrite
  push "binB"
  push int:300
  push int:2
  push "binB"
  push 3
  push "makeBin"
  FuncCall
  VarWrite
  FuncDefine "makeTile" "name" "depth" "colour" "x" "lock"
  push "t"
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
  push int:2236962
  push "colour"
  VarRead
  push int:40
  push int:40
  push "t"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push "t"
  VarRead
  push "homeX"
  push "x"
  VarRead
  MemberWrite
  push "t"
  VarRead
  push "homeY"
  push int:60
  MemberWrite
  push "t"
  VarRead
  push "_x"
  push "x"
  VarRead
  MemberWrite
  push "t"
  VarRead
  push "_y"
  push int:60
  MemberWrite
  push "t"
  VarRead
  push "lock"
  push "lock"
  VarRead
  MemberWrite
  push "t"
  VarRead
  push "onPress"
  FuncDefine ""
  push 0
  push "_root"
  VarRead
  push "getNextHighestDepth"
  MethodCall
  push 1
  push "this"
  VarRead
  push "swapDepths"
  MethodCall
  Discard
  push "picked "
  push "this"
  VarRead
  push "_name"
  MemberRead
  ValueAdd
  push ", now at depth "
  ValueAdd
  push 0
  push "this"
  VarRead
  push "getDepth"
  MethodCall
  ValueAdd
  TraceValue
  push int:280
  push int:380
  push int:20
  push int:20
  push "this"
  VarRead
  push "lock"
  MemberRead
  push 5
  push "this"
  VarRead
  push "startDrag"
  MethodCall
  Discard
  end
  MemberWrite
  push "t"
  VarRead
  push "onRelease"
  FuncDefine ""
  push 0
  push "this"
  VarRead
  push "stopDrag"
  MethodCall
  Discard
  push "target"
  push "this"
  VarRead
  push "_droptarget"
  MemberRead
  LocalWrite
  push "target"
  VarRead
  push "/binA"
  ValueEqual
  Dup
  BranchIf L1
  Discard
  push "target"
  VarRead
  push "/binB"
  ValueEqual
  L1:
  BoolNot
  BranchIf L2
  push "bin"
  push "_root"
  VarRead
  push int:1
  push 1
  push "target"
  VarRead
  push "substr"
  MethodCall
  MemberRead
  LocalWrite
  push "this"
  VarRead
  push "_x"
  push "bin"
  VarRead
  push "_x"
  MemberRead
  MemberWrite
  push "this"
  VarRead
  push "_y"
  push "bin"
  VarRead
  push "_y"
  MemberRead
  MemberWrite
  push "this"
  VarRead
  push "_name"
  MemberRead
  push " dropped in "
  ValueAdd
  push "bin"
  VarRead
  push "_name"
  MemberRead
  ValueAdd
  push " at "
  ValueAdd
  push "this"
  VarRead
  push "_x"
  MemberRead
  ValueAdd
  push ","
  ValueAdd
  push "this"
  VarRead
  push "_y"
  MemberRead
  ValueAdd
  TraceValue
  Branch L3
  L2:
  push "this"
  VarRead
  push "_x"
  push "this"
  VarRead
  push "homeX"
  MemberRead
  MemberWrite
  push "this"
  VarRead
  push "_y"
  push "this"
  VarRead
  push "homeY"
  MemberRead
  MemberWrite
  push "this"
  VarRead
  push "_name"
  MemberRead
  push " went back home (dropped on '"
  ValueAdd
  push "target"
  VarRead
  ValueAdd
  push "')"
  ValueAdd
  TraceValue
  L3:
  end
  MemberWrite
  push "t"
  VarRead
  push "onReleaseOutside"
  push "t"
  VarRead
  push "onRelease"
  MemberRead
  MemberWrite
  push "t"
  VarRead
  FuncReturn
  end
  push false
  push int:100
  push int:13382451
  push int:10
  push "red"
  push 5
  push "makeTile"
  FuncCall
  Discard
  push false
  push int:200
  push int:3385924
  push int:11
  push "green"
  push 5
  push "makeTile"
  FuncCall
  Discard
  push true
  push int:300
  push int:3364300
  push int:12
  push "blue"
  push 5
  push "makeTile"
  FuncCall
  Discard
  push 0
  push "stop"
  FuncCall
  Discard
end
frame
