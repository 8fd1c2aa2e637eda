; A small shooting game built from registered classes: Actor, a MovieClip subclass that
; moves itself each frame, and its subclasses Ship, Rock and Shot, each bound to its
; library symbol with Object.registerClass; their constructors chain with super() and
; their steps refine Actor's with super.step(). Rocks are attached by an interval timer,
; with init objects giving their lane, speed and size; the ship follows the arrow keys
; (Key.isDown) and fires on the space bar through a Key listener; a shot that hits a rock
; lowers the rock's hp, a getter/setter property inherited from Actor whose setter removes
; the clip at zero, and the rock's onUnload counts the score.
movie version=8 rect=0,8000,0,6000 rate=12
background #101828
shape 1 form=3 bounds=-300,300,-300,300
  fill solid #40D070FF
  style move=0,-300 fill0=1
  edge 300 600
  edge -600 0
  edge 300 -600
end
sprite 2
  place2 1 id=1
  frame
end
shape 3 form=3 bounds=-400,400,-400,400
  fill solid #A0A0B0FF
  linestyle 40 #606070FF
  style move=-400,-400 fill0=1 line=1
  edge 800 0
  edge 0 800
  edge -800 0
  edge 0 -800
end
sprite 4
  place2 1 id=3
  frame
end
shape 5 form=3 bounds=-60,60,-160,160
  fill solid #F0E040FF
  style move=-60,-160 fill0=1
  edge 120 0
  edge 0 320
  edge -120 0
  edge 0 -320
end
sprite 6
  place2 1 id=5
  frame
end
export 2 Ship 4 Rock 6 Shot
script
  push "_global"
  VarRead
  push "Actor"
  FuncDefine ""
  push "this"
  VarRead
  push "age"
  push 0
  MemberWrite
  end
  MemberWrite
  push "Actor"
  VarRead
  push "prototype"
  push 0
  push "MovieClip"
  FuncConstruct
  MemberWrite
  push "Actor"
  VarRead
  push "prototype"
  MemberRead
  push "step"
  FuncDefine ""
  push "this"
  VarRead
  push "_x"
  push "this"
  VarRead
  push "_x"
  MemberRead
  push "this"
  VarRead
  push "vx"
  MemberRead
  ValueAdd
  MemberWrite
  push "this"
  VarRead
  push "_y"
  push "this"
  VarRead
  push "_y"
  MemberRead
  push "this"
  VarRead
  push "vy"
  MemberRead
  ValueAdd
  MemberWrite
  push "this"
  VarRead
  push "age"
  push "this"
  VarRead
  push "age"
  MemberRead
  push 1
  ValueAdd
  MemberWrite
  end
  MemberWrite
  push "Actor"
  VarRead
  push "prototype"
  MemberRead
  push "onEnterFrame"
  FuncDefine ""
  push 0
  push "this"
  VarRead
  push "step"
  MethodCall
  Discard
  end
  MemberWrite
  push "Actor"
  VarRead
  push "prototype"
  MemberRead
  push "getHp"
  FuncDefine ""
  push "this"
  VarRead
  push "_hp"
  MemberRead
  FuncReturn
  end
  MemberWrite
  push "Actor"
  VarRead
  push "prototype"
  MemberRead
  push "setHp"
  FuncDefine "" "v"
  push "this"
  VarRead
  push "_hp"
  push "v"
  VarRead
  MemberWrite
  push "v"
  VarRead
  push 0
  ValueGreater
  BoolNot
  BoolNot
  BranchIf L1
  push 0
  push "this"
  VarRead
  push "removeMovieClip"
  MethodCall
  Discard
  L1:
  end
  MemberWrite
  push "Actor"
  VarRead
  push "prototype"
  MemberRead
  push "setHp"
  MemberRead
  push "Actor"
  VarRead
  push "prototype"
  MemberRead
  push "getHp"
  MemberRead
  push "hp"
  push 3
  push "Actor"
  VarRead
  push "prototype"
  MemberRead
  push "addProperty"
  MethodCall
  Discard
  push "_global"
  VarRead
  push "Rock"
  FuncDefine ""
  push 0
  push "super"
  VarRead
  push undefined
  MethodCall
  Discard
  push "this"
  VarRead
  push "hp"
  push "this"
  VarRead
  push "size"
  MemberRead
  MemberWrite
  push "this"
  VarRead
  push "_xscale"
  push "this"
  VarRead
  push "size"
  MemberRead
  push 50
  NumMultiply
  MemberWrite
  push "this"
  VarRead
  push "_yscale"
  push "this"
  VarRead
  push "size"
  MemberRead
  push 50
  NumMultiply
  MemberWrite
  push "_root"
  VarRead
  push "rocks"
  MemberRead
  push "this"
  VarRead
  push "_name"
  MemberRead
  push "this"
  VarRead
  MemberWrite
  push "rock "
  push "this"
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
  push " size "
  ValueAdd
  push "this"
  VarRead
  push "size"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "Rock"
  VarRead
  push "Actor"
  VarRead
  Inherit
  push "Rock"
  VarRead
  push "prototype"
  MemberRead
  push "vx"
  push 0
  MemberWrite
  push "Rock"
  VarRead
  push "prototype"
  MemberRead
  push "step"
  FuncDefine ""
  push 0
  push "super"
  VarRead
  push "step"
  MethodCall
  Discard
  push "this"
  VarRead
  push "_rotation"
  push "this"
  VarRead
  push "age"
  MemberRead
  push 15
  NumMultiply
  MemberWrite
  push "this"
  VarRead
  push "_y"
  MemberRead
  push 320
  ValueGreater
  BoolNot
  BranchIf L3
  push "rock "
  push "this"
  VarRead
  push "_name"
  MemberRead
  ValueAdd
  push " got past"
  ValueAdd
  TraceValue
  push 0
  push "this"
  VarRead
  push "removeMovieClip"
  MethodCall
  Discard
  L3:
  end
  MemberWrite
  push "Rock"
  VarRead
  push "prototype"
  MemberRead
  push "onUnload"
  FuncDefine ""
  push "_root"
  VarRead
  push "rocks"
  MemberRead
  push "this"
  VarRead
  push "_name"
  MemberRead
  MemberDelete
  Discard
  push "this"
  VarRead
  push "_hp"
  MemberRead
  push 0
  ValueGreater
  BoolNot
  BoolNot
  BranchIf L5
  push "_root"
  VarRead
  push "score"
  push "_root"
  VarRead
  push "score"
  MemberRead
  push "this"
  VarRead
  push "size"
  MemberRead
  push 10
  NumMultiply
  ValueAdd
  MemberWrite
  push "rock "
  push "this"
  VarRead
  push "_name"
  MemberRead
  ValueAdd
  push " destroyed, score "
  ValueAdd
  push "_root"
  VarRead
  push "score"
  MemberRead
  ValueAdd
  TraceValue
  L5:
  end
  MemberWrite
  push "Rock"
  VarRead
  push "Rock"
  push 2
  push "Object"
  VarRead
  push "registerClass"
  MethodCall
  Discard
  push "_global"
  VarRead
  push "Shot"
  FuncDefine ""
  push 0
  push "super"
  VarRead
  push undefined
  MethodCall
  Discard
  push "this"
  VarRead
  push "vx"
  push 0
  MemberWrite
  push "this"
  VarRead
  push "vy"
  push 0
  push 24
  NumSubtract
  MemberWrite
  end
  MemberWrite
  push "Shot"
  VarRead
  push "Actor"
  VarRead
  Inherit
  push "Shot"
  VarRead
  push "prototype"
  MemberRead
  push "step"
  FuncDefine ""
  push 0
  push "super"
  VarRead
  push "step"
  MethodCall
  Discard
  push "target"
  push null
  LocalWrite
  push "_root"
  VarRead
  push "rocks"
  MemberRead
  EnumObject
  L7:
  RegStore 0
  push null
  ValueEqual
  BranchIf L8
  push "name"
  push reg:0
  LocalWrite
  push "_root"
  VarRead
  push "rocks"
  MemberRead
  push "name"
  VarRead
  MemberRead
  push 1
  push "this"
  VarRead
  push "hitTest"
  MethodCall
  BoolNot
  BranchIf L9
  push "target"
  push "_root"
  VarRead
  push "rocks"
  MemberRead
  push "name"
  VarRead
  MemberRead
  VarWrite
  L9:
  Branch L7
  L8:
  push "target"
  VarRead
  push null
  ValueEqual
  BoolNot
  BoolNot
  BranchIf L11
  push "this"
  VarRead
  push "_name"
  MemberRead
  push " hits "
  ValueAdd
  push "target"
  VarRead
  push "_name"
  MemberRead
  ValueAdd
  TraceValue
  push 0
  push "this"
  VarRead
  push "removeMovieClip"
  MethodCall
  Discard
  push "target"
  VarRead
  push "hp"
  push "target"
  VarRead
  push "hp"
  MemberRead
  push 1
  NumSubtract
  MemberWrite
  Branch L12
  L11:
  push "this"
  VarRead
  push "_y"
  MemberRead
  push 0
  ValueLess
  BoolNot
  BranchIf L13
  push 0
  push "this"
  VarRead
  push "removeMovieClip"
  MethodCall
  Discard
  L13:
  L12:
  end
  MemberWrite
  push "Shot"
  VarRead
  push "Shot"
  push 2
  push "Object"
  VarRead
  push "registerClass"
  MethodCall
  Discard
  push "_global"
  VarRead
  push "Ship"
  FuncDefine ""
  push 0
  push "super"
  VarRead
  push undefined
  MethodCall
  Discard
  push "this"
  VarRead
  push "vx"
  push 0
  MemberWrite
  push "this"
  VarRead
  push "vy"
  push 0
  MemberWrite
  push "this"
  VarRead
  push "shots"
  push 0
  MemberWrite
  push "this"
  VarRead
  push 1
  push "Key"
  VarRead
  push "addListener"
  MethodCall
  Discard
  end
  MemberWrite
  push "Ship"
  VarRead
  push "Actor"
  VarRead
  Inherit
  push "Ship"
  VarRead
  push "prototype"
  MemberRead
  push "step"
  FuncDefine ""
  push "this"
  VarRead
  push "vx"
  push 0
  MemberWrite
  push "Key"
  VarRead
  push "LEFT"
  MemberRead
  push 1
  push "Key"
  VarRead
  push "isDown"
  MethodCall
  BoolNot
  BranchIf L15
  push "this"
  VarRead
  push "vx"
  push 0
  push 12
  NumSubtract
  MemberWrite
  L15:
  push "Key"
  VarRead
  push "RIGHT"
  MemberRead
  push 1
  push "Key"
  VarRead
  push "isDown"
  MethodCall
  BoolNot
  BranchIf L17
  push "this"
  VarRead
  push "vx"
  push 12
  MemberWrite
  L17:
  push 0
  push "super"
  VarRead
  push "step"
  MethodCall
  Discard
  end
  MemberWrite
  push "Ship"
  VarRead
  push "prototype"
  MemberRead
  push "onKeyDown"
  FuncDefine ""
  push 0
  push "Key"
  VarRead
  push "getCode"
  MethodCall
  push "Key"
  VarRead
  push "SPACE"
  MemberRead
  ValueEqual
  BoolNot
  BranchIf L19
  push "this"
  VarRead
  push "shots"
  push "this"
  VarRead
  push "shots"
  MemberRead
  push 1
  ValueAdd
  MemberWrite
  push "shot"
  push "_x"
  push "this"
  VarRead
  push "_x"
  MemberRead
  push "_y"
  push "this"
  VarRead
  push "_y"
  MemberRead
  push 20
  NumSubtract
  push 2
  ObjectBuild
  push 0
  push "_root"
  VarRead
  push "getNextHighestDepth"
  MethodCall
  push "shot"
  push "this"
  VarRead
  push "shots"
  MemberRead
  ValueAdd
  push "Shot"
  push 4
  push "_root"
  VarRead
  push "attachMovie"
  MethodCall
  LocalWrite
  push "fire "
  push "shot"
  VarRead
  push "_name"
  MemberRead
  ValueAdd
  push " from "
  ValueAdd
  push "this"
  VarRead
  push "_x"
  MemberRead
  ValueAdd
  TraceValue
  L19:
  end
  MemberWrite
  push "Ship"
  VarRead
  push "Ship"
  push 2
  push "Object"
  VarRead
  push "registerClass"
  MethodCall
  Discard
  push "_root"
  VarRead
  push "rocks"
  push 0
  ObjectBuild
  MemberWrite
  push "_root"
  VarRead
  push "score"
  push 0
  MemberWrite
  push "ship"
  push "_x"
  push 200
  push "_y"
  push 270
  push 2
  ObjectBuild
  push 1
  push "ship"
  push "Ship"
  push 4
  push "_root"
  VarRead
  push "attachMovie"
  MethodCall
  LocalWrite
  push "ship is an Actor: "
  push "ship"
  VarRead
  push "Actor"
  VarRead
  IsInstance
  ValueAdd
  push ", a MovieClip: "
  ValueAdd
  push "ship"
  VarRead
  push "MovieClip"
  VarRead
  IsInstance
  ValueAdd
  TraceValue
  push "lanes"
  push 160
  push 280
  push 200
  push 120
  push 4
  ArrayBuild
  LocalWrite
  push "sizes"
  push 2
  push 3
  push 1
  push 2
  push 4
  ArrayBuild
  LocalWrite
  push "made"
  push 0
  LocalWrite
  push "spawner"
  push 500
  FuncDefine ""
  push "rock"
  push "_x"
  push "lanes"
  VarRead
  push "made"
  VarRead
  MemberRead
  push "_y"
  push 0
  push 20
  NumSubtract
  push "vy"
  push 6
  push "size"
  push "sizes"
  VarRead
  push "made"
  VarRead
  MemberRead
  push 4
  ObjectBuild
  push 0
  push "_root"
  VarRead
  push "getNextHighestDepth"
  MethodCall
  push "rock"
  push "made"
  VarRead
  ValueAdd
  push "Rock"
  push 4
  push "_root"
  VarRead
  push "attachMovie"
  MethodCall
  LocalWrite
  push "made"
  push "made"
  VarRead
  push 1
  ValueAdd
  VarWrite
  push "made"
  VarRead
  push "lanes"
  VarRead
  push "length"
  MemberRead
  ValueEqual
  BoolNot
  BranchIf L21
  push "spawner"
  VarRead
  push 1
  push "clearInterval"
  FuncCall
  Discard
  L21:
  end
  push 2
  push "setInterval"
  FuncCall
  LocalWrite
ClipStop
end
frame

