; A small game: the arrow keys steer the green ship (Key.isDown in its onEnterFrame), a
; hit test catches the yellow coin, the score goes up and the coin moves on. A Key
; listener reports every key that goes down.
movie version=6 rate=12 rect=0,8000,0,6000
background #102018
shape 11 form=1 bounds=0,800,0,800
  fill solid #40C060
  style move=0,0 fill0=1
  edge 800 0
  edge 0 800
  edge -800 0
  edge 0 -800
end
shape 12 form=1 bounds=0,400,0,400
  fill solid #F0D030
  style move=0,0 fill0=1
  edge 400 0
  edge 0 400
  edge -400 0
  edge 0 -400
end

sprite 20
  place 11 1
  frame
end
sprite 21
  place 12 1
  frame
end
place2 1 id=21 name="coin" translate=6000,2800
place2 2 id=20 name="ship" translate=800,2600
script
  push "score" 0
  VarWrite
  push "speed" 10
  VarWrite
  ; the coin's places, one after another
  push "spots" 120 260 2
  ArrayBuild
  VarWrite
  push "ship"
  VarRead
  push "onEnterFrame"
  FuncDefine ""
    ; if (Key.isDown(Key.RIGHT)) this._x += speed
    push "Key"
    VarRead
    push "RIGHT"
    MemberRead
    push 1 "Key"
    VarRead
    push "isDown"
    MethodCall
    BoolNot
    BranchIf notRIGHT
    push "this"
    VarRead
    push "_x" "this"
    VarRead
    push "_x"
    MemberRead
    push "speed"
    VarRead
    ValueAdd
    MemberWrite
notRIGHT:
    ; if (Key.isDown(Key.LEFT)) this._x -= speed
    push "Key"
    VarRead
    push "LEFT"
    MemberRead
    push 1 "Key"
    VarRead
    push "isDown"
    MethodCall
    BoolNot
    BranchIf notLEFT
    push "this"
    VarRead
    push "_x" "this"
    VarRead
    push "_x"
    MemberRead
    push "speed"
    VarRead
    NumSubtract
    MemberWrite
notLEFT:
    ; if (Key.isDown(Key.DOWN)) this._y += speed
    push "Key"
    VarRead
    push "DOWN"
    MemberRead
    push 1 "Key"
    VarRead
    push "isDown"
    MethodCall
    BoolNot
    BranchIf notDOWN
    push "this"
    VarRead
    push "_y" "this"
    VarRead
    push "_y"
    MemberRead
    push "speed"
    VarRead
    ValueAdd
    MemberWrite
notDOWN:
    ; if (Key.isDown(Key.UP)) this._y -= speed
    push "Key"
    VarRead
    push "UP"
    MemberRead
    push 1 "Key"
    VarRead
    push "isDown"
    MethodCall
    BoolNot
    BranchIf notUP
    push "this"
    VarRead
    push "_y" "this"
    VarRead
    push "_y"
    MemberRead
    push "speed"
    VarRead
    NumSubtract
    MemberWrite
notUP:
    ; the hit test: do the ship (40 px) and the coin (20 px) overlap?
    push "dx" "this"
    VarRead
    push "_x"
    MemberRead
    push "coin"
    VarRead
    push "_x"
    MemberRead
    NumSubtract
    LocalWrite
    push "dy" "this"
    VarRead
    push "_y"
    MemberRead
    push "coin"
    VarRead
    push "_y"
    MemberRead
    NumSubtract
    LocalWrite
    push "dx"
    VarRead
    push -40
    ValueGreater
    push "dx"
    VarRead
    push 20
    ValueLess
    BoolAnd
    push "dy"
    VarRead
    push -40
    ValueGreater
    BoolAnd
    push "dy"
    VarRead
    push 20
    ValueLess
    BoolAnd
    BoolNot
    BranchIf miss
    push "score" "score"
    VarRead
    Inc
    VarWrite
    push "score " "score"
    VarRead
    ValueAdd
    TraceValue
    ; on to the next spot, or away when there is none
    push "spot" "spots"
    VarRead
    push "score"
    VarRead
    Dec
    MemberRead
    LocalWrite
    push "spot"
    VarRead
    TypeName
    push "undefined"
    StrictEqual
    BranchIf gone
    push "coin"
    VarRead
    push "_x" "spot"
    VarRead
    MemberWrite
    push "coin"
    VarRead
    push "_y" 40
    MemberWrite
    Branch miss
gone:
    push "coin"
    VarRead
    push "_visible" false
    MemberWrite
    push "all caught"
    TraceValue
miss:
  end
  MemberWrite
  ; a listener of the keys
  push "keys" 0
  ObjectBuild
  VarWrite
  push "keys"
  VarRead
  push "onKeyDown"
  FuncDefine ""
    push "key down " 0 "Key"
    VarRead
    push "getCode"
    MethodCall
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "keys"
  VarRead
  push 1 "Key"
  VarRead
  push "addListener"
  MethodCall
  Discard
  ClipStop
end
frame
