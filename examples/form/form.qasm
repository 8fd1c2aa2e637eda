; A sign-up form: two input fields bound to variables, each holding at most what fits
; (maxChars in the field definition), the age taking digits only (its restrict, set by
; script) and tracing each change (onChanged), the Tab key going from one to the next,
; and a submit button that traces what was typed.
movie version=8 rect=0,8000,0,5000 rate=12
background #F2F4F8

font 1 chars=" " device
fontinfo 1 "DejaVu Sans" chars=" "

; The two fields: a name of up to twelve characters and an age of up to three.
edittext 2 bounds=0,5000,0,560 border font=1 height=320 color=#1E2838FF maxchars=12 var=userName text=""
edittext 3 bounds=0,1600,0,560 border font=1 height=320 color=#1E2838FF maxchars=3 var=userAge text=""
; Their labels.
edittext 4 bounds=0,1400,0,560 readonly noselect font=1 height=280 color=#5A6478FF text="Name"
edittext 5 bounds=0,1400,0,560 readonly noselect font=1 height=280 color=#5A6478FF text="Age"

; The submit button: a clip with a label that acts as a button.
shape 6 form=1 bounds=0,2400,0,640
  fill solid #3A6EA5
  style move=0,0 fill0=1
  edge 2400 0
  edge 0 640
  edge -2400 0
  edge 0 -640
end
edittext 7 bounds=0,2400,0,640 readonly noselect font=1 height=300 color=#FFFFFFFF align=2 text="Submit"
sprite 8
  place 6 1
  place2 2 id=7 translate=0,120
  frame
end

place2 1 id=4 translate=600,800
place2 2 id=2 name="nameField" translate=2200,800
place2 3 id=5 translate=600,1800
place2 4 id=3 name="ageField" translate=2200,1800
place2 5 id=8 name="submit" translate=2200,3000
script
  push "userName" ""
  VarWrite
  push "userAge" ""
  VarWrite
  ; ageField.restrict = "0-9";
  push "ageField"
  VarRead
  push "restrict" "0-9"
  MemberWrite
  ; ageField.onChanged = function (field) { trace("age typed: " + field.text); }
  push "ageField"
  VarRead
  push "onChanged"
  FuncDefine "" "field"
    push "age typed: " "field"
    VarRead
    push "text"
    MemberRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  ; submit.onRelease = function () { trace("name: " + userName); trace("age: " + userAge); }
  push "submit"
  VarRead
  push "onRelease"
  FuncDefine ""
    push "name: " "userName"
    VarRead
    ValueAdd
    TraceValue
    push "age: " "userAge"
    VarRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  ClipStop
end
frame
